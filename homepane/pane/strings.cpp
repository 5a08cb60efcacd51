#include "homepane/pane/strings.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <map>
#include <mutex>

static void InitPagesQrc() {
    Q_INIT_RESOURCE(pages);
}

namespace homepane {

void InitPaneResources() {
    static std::once_flag once;
    std::call_once(once, InitPagesQrc);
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

std::wstring LoadString(int id) {
    static const std::map<int, std::wstring> table = ReadTable();
    const auto it = table.find(id);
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
