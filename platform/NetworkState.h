#pragma once
// The system's network state, from Qt Network: the network module of the player
// (platform/EmbeddedModule.h, platform/QtNetworkState.cpp), loaded with the first question, so
// a publication that asks none starts none of Qt Network's libraries.

#include <QString>

// True when a network connection is up (a local network counts); false, with Error saying
// why when the state cannot be had at all.
bool NetworkConnected(QString& Error);
