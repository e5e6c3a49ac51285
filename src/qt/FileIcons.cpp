#include "FileIcons.h"

#include <QCoreApplication>
#include <QFileInfo>

QIcon TPlainFileIcons::icon(const QFileInfo& Info) const
{
    if (Info.isRoot())
        return icon(Drive);
    return icon(Info.isDir() ? Folder : File);
}

QString TPlainFileIcons::type(const QFileInfo& Info) const
{
    // Qt's words, so that the dialog reads as it does elsewhere.
    if (Info.isRoot())
        return QCoreApplication::translate("QAbstractFileIconProvider", "Drive");
    if (Info.isDir())
        return QCoreApplication::translate("QAbstractFileIconProvider", "Folder");
    if (const QString Suffix = Info.suffix(); !Suffix.isEmpty())
        //: %1 is a file name suffix, for example txt
        return QCoreApplication::translate("QAbstractFileIconProvider", "%1 File").arg(Suffix);
    return QCoreApplication::translate("QAbstractFileIconProvider", "File");
}
