#include "homepane/pane/strings.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>

// The resources are compiled into this static library; a library's resources are registered
// only when asked for by name.
static void InitPaneQrc() {
    Q_INIT_RESOURCE(pages);
    Q_INIT_RESOURCE(pane_scripts);
}

namespace homepane {

void InitPaneResources() {
    static std::once_flag once;
    std::call_once(once, InitPaneQrc);
}

namespace {

std::map<int, std::wstring> ReadTable() {
    InitPaneResources();
    std::map<int, std::wstring> table;
    QFile file(QStringLiteral(":/homepane/6/strings"));
    if (!file.open(QIODevice::ReadOnly)) {
        return table;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (tab > 0 && ok) {
            table[id] = line.mid(tab + 1).toStdWString();
        }
    }
    return table;
}

}  // namespace

std::wstring LoadString(StringId id) {
    static const std::map<int, std::wstring> table = ReadTable();
    const auto it = table.find(static_cast<int>(id));
    return it == table.end() ? std::wstring() : it->second;
}

std::wstring FormatNumber(const std::wstring& pattern, unsigned long number) {
    // Revision numbers are unsigned: a value above 2^31 must not show as negative.
    const std::wstring digits = std::to_wstring(number);
    std::wstring out = pattern;
    for (const std::wstring insert : {L"%1!ld!", L"%1"}) {
        for (std::size_t at = out.find(insert); at != std::wstring::npos;
             at = out.find(insert, at + digits.size())) {
            out.replace(at, insert.size(), digits);
        }
    }
    return out;
}

}  // namespace homepane
