// What the file dialog shows for each file: a folder or a file picture from
// the style, and a type named from the name's suffix.
#pragma once

#include <QFileIconProvider>

// Qt's own provider looks each file's MIME type up (its name, and for many
// names its first bytes too) for the picture and the type column, one file
// after another in the window's thread: on a folder of many files the
// dialog then takes seconds to list them and to take keys (tens of seconds
// under the sanitizers). This one reads nothing but the name and what the
// folder's listing already says.
class TPlainFileIcons : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& Info) const override;
    QString type(const QFileInfo& Info) const override;
};
