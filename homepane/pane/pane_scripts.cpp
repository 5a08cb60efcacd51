/*
 * Loads the pane's scripts from the Qt resources as UTF-8 and builds the two script texts the pane
 * runs: the web channel client joined to the bridge script, and a call of the fill script whose
 * single argument is a compact JSON array of [id, text] pairs.
 */
#include "homepane/pane/pane_scripts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "homepane/pane/strings.h"

namespace homepane {

namespace {

QString ReadResource(const QString& path) {
    // The resources must be registered before QFile can open a ":/" path; a missing or unreadable
    // file gives an empty string.
    InitPaneResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QString PaneBridgeScript() {
    const QString channel = ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channel.isEmpty()) {
        return {};
    }
    return channel + ReadResource(QStringLiteral(":/homepane/scripts/pane_bridge.js"));
}

QString FillValuesCall(const ElementTexts& values) {
    QJsonArray list;
    for (const auto& [id, text] : values) {
        list.append(QJsonArray{QString::fromStdWString(id), QString::fromStdWString(text)});
    }
    // For values {("title", "Hi")} the result is the fill script's text followed by
    // ([["title","Hi"]]).
    return ReadResource(QStringLiteral(":/homepane/scripts/fill_values.js")) + QLatin1Char('(') +
           QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + QLatin1Char(')');
}

}  // namespace homepane
