#pragma once
// The modern-object model of a publication built from a small JSON description, for kvpack's
// --model option and the test fixtures that are packed the same way:
//
//   { "objects": [ { "type": "WEB2", "name": "Browser", "page": "Web",
//                    "properties": { "Left": 10, "InitialURL": "web\\start.htm",
//                                    "AllowWebMessages": true } } ] }
//
// "page" is a page's name (its NEWPAGE record) or its index (0 the master page); "in" a path of
// classic objects on that page ("Group/Panel") that holds the object; "version" and "z" are
// optional. Properties are named as the object's fields are (WEB2 and IMG2) or given by their
// number; a value is a text, an integer, true or false, or {"file": PATH} for bytes read from a
// file. Every page gets an identity, and every "in" path one; the UUIDs derive from the
// locators and names, so the same description always packs the same bytes.

#include "library/PubV2Model.h"

#include <QByteArray>
#include <QString>

// Raises std::runtime_error naming the fault; FileFolder is where "file" values are read from.
TPubV2Model ModelFromDescription(const QByteArray& Description, const QByteArray& LegacyText,
    const QString& FileFolder);
