#pragma once
// The modern objects of a KRPUB2 publication: after the classic pages and objects exist, the
// identity map gives the pages their UUIDs, the project data goes to its store, and the modern
// objects of the model are created on their pages or inside classic objects with their
// properties. Every failure raises EPubV2Format (or the property accessor's or project data's
// own error) and fails the publication load; objects made before a failure stay.

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QUuid>

class QWidget;
class TModernPluginProjectData;
class TPubV2Model;
class TPubV2ModernObject;
class TVelloraObj;
class TVLPage;
class TVLPageList;

// The main window's store of the modern plug-ins' project documents: loading a publication
// clears it, and its PDAT section fills it.
TModernPluginProjectData& PubProjectData();

// Bytes is the whole container; Origin the page rectangle's top-left corner; ProjectData and
// Created may be null.
void LoadModernObjects(const QByteArray& Bytes, TVLPageList& PageList, QPoint Origin,
    TModernPluginProjectData* ProjectData, QList<TVelloraObj*>* Created);

// The first page whose identity is ID.
TVLPage* FindPageByPubV2ID(const TVLPageList& PageList, const QUuid& ID);
// The window control that holds a modern object, or null; Page receives its page.
QWidget* ResolveModernParent(const TPubV2Model& Model, const TVLPageList& PageList, const TPubV2ModernObject& Object,
    TVLPage*& Page);
// Object takes place ZOrder among Parent's child controls and, when Parent owns it, among
// Parent's components.
void SetChildZOrder(QWidget& Parent, TVelloraObj& Object, qint32 ZOrder);
