#pragma once
// Control of a Flash movie whose scripts are ActionScript 1 or 2. Ruffle gives a page no way
// to move a movie's timeline or reach its variables, and it loops every movie; so the movie
// handed to it carries a few actions of ours:
// - in its first frame, a watcher clip that sends the FSCommand "kavorin-state" with "true"
//   when the main timeline starts moving and "false" when it stands still, then the callbacks
//   "kavorinPlay", "kavorinStop", "kavorinGotoAndPlay" (frame), "kavorinGotoAndStop" (frame),
//   "kavorinFrame", "kavorinGet" (name) and "kavorinSet" (name, value) for the page;
// - in its last frame (unless the movie keeps its own looping), a stop when the timeline is
//   really there, so that the movie ends as Flash Player's did with looping off.
// ActionScript 3 movies, LZMA movies and movies whose tags do not add up stay as they are.

#include <QByteArray>

struct TSwfHeader;

// The movie with our actions, uncompressed; empty when Movie stays as it is. Movie has passed
// ReadSwfHeader (its header is Header).
QByteArray AddMovieControl(const QByteArray& Movie, const TSwfHeader& Header, bool StopAtEnd);
