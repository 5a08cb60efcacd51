#include "faultpost/ui/message_box_display.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

#include "platform/text/charset.h"

namespace faultpost {
namespace {

void showBox(const std::wstring& text, FatalIcon icon) {
    // The process ends after this box: a wait cursor left over from packaging would only hide
    // that the box is waiting for the user.
    while (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
    }
    QMessageBox box(icon == FatalIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromLatin1(kFatalErrorCaption), QString::fromStdWString(text),
                    QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void MessageBoxDisplay::show(const std::wstring& text, FatalIcon icon) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app)) {
        std::fprintf(stderr, "%s\n", ostrel::text::toLocal(text).c_str());
        return;
    }
    if (QThread::currentThread() == app->thread()) {
        showBox(text, icon);
        return;
    }
    QMetaObject::invokeMethod(
        app, [&text, icon] { showBox(text, icon); }, Qt::BlockingQueuedConnection);
}

}  // namespace faultpost
