/*
 * Reads text from the Qt resource system. LoadResString returns the first string-table line with a
 * matching number, and LoadRegistryScript returns a whole script file by number. A missing
 * resource reads as empty, so both then return an empty string.
 */
#include "homepane/com/resources.h"

#include <QFile>
#include <QString>

namespace homepane {

namespace {
QByteArray readResource(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
}  // namespace

std::u16string LoadResString(int id) {
    // One "number<TAB>text" line per string.
    const QString table = QString::fromUtf8(readResource(QStringLiteral(":/homepane/STRINGTABLE")));
    const QString prefix = QString::number(id) + QLatin1Char('\t');
    for (const QString& line : table.split(QLatin1Char('\n'))) {
        // The tab in the prefix keeps id 1 from matching a line for id 12.
        if (line.startsWith(prefix)) {
            QString text = line.mid(prefix.size());
            if (text.endsWith(QLatin1Char('\r')))
                text.chop(1);
            return text.toStdU16String();
        }
    }
    return {};
}

std::wstring LoadRegistryScript(int id) {
    return QString::fromUtf8(readResource(QStringLiteral(":/homepane/REGISTRY/%1").arg(id)))
        .toStdWString();
}

}  // namespace homepane
