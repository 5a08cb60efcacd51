/*
 * Shows what a packaged report contains. The constructor lays out the form and fixes the window at
 * that size. Each showing the program asks for computes the texts through moreInfoTexts from the
 * report's files and paths, or from empty values when no report has been set. It then creates a
 * new page widget in place of the previous one and fills it with labels and a read-only contents
 * box.
 */
#include "faultpost/ui/more_info_dialog.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShowEvent>

#include "faultpost/report/report.h"
#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/more_info_text.h"
#include "faultpost/ui/static_text.h"
#include "faultpost/ui/support_email.h"
#include "ostrel/build_settings.h"
#include "platform/text/utf.h"
#include "ui_dialog_1003.h"

namespace faultpost {
namespace {

// The texts keep their CR LF line ends; Qt's text controls break lines on LF alone.
QString displayText(const std::wstring& text) {
    QString display = QString::fromStdWString(text);
    // Example: L"a\r\nb" becomes "a\nb"; a lone CR is left as it is.
    display.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return display;
}

}  // namespace

MoreInfoDialog::MoreInfoDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::Dialog1003>()) {
    ui_->setupUi(this);
    setFont(templateFont());
    setFixedSize(size());
}

MoreInfoDialog::~MoreInfoDialog() = default;

void MoreInfoDialog::showEvent(QShowEvent* event) {
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored; only a show the program asks for rebuilds, so the texts follow the report as it is
    // when the dialog is opened.
    if (!event->spontaneous()) {
        buildControls();
    }
    QDialog::showEvent(event);
}

void MoreInfoDialog::buildControls() {
    setWindowTitle(QStringLiteral("OSTREL - Quality Report - Details"));
    const QFont normal = normalFont();
    const QFont bold = boldFontFrom(normal);

    FileList files;
    std::wstring zipPath;
    std::wstring packPath;
    // Without a report the file list and both paths stay empty, so the texts still build but name
    // no files.
    if (report_) {
        files = report_->files();
        zipPath = ostrel::text::fromUtf8(report_->zipPath());
        packPath = ostrel::text::fromUtf8(report_->packPath());
    }
    const MoreInfoTexts texts = moreInfoTexts(files, zipPath, packPath, supportEmail(),
                                              ostrel::text::fromUtf8(ostrel::build::kVersion));

    // The previous showing's controls go with their page.
    page_ = std::make_unique<QWidget>(this);
    page_->setGeometry(rect());
    page_->lower();  // below the template's rule and Close button

    addStatic(page_.get(), QStringLiteral("Product name:"), pixelRect(10, 10, 120, 25), bold);
    addStatic(page_.get(), QStringLiteral("OSTREL"), pixelRect(98, 10, 300, 25), normal);
    addStatic(page_.get(), QStringLiteral("Version:"), pixelRect(10, 25, 120, 40), bold);
    addStatic(page_.get(), displayText(texts.version), pixelRect(98, 25, 300, 40), normal);
    addStatic(page_.get(), QStringLiteral("Reporting details"), pixelRect(10, 65, 320, 80), bold);
    addStatic(page_.get(), displayText(texts.package), pixelRect(10, 80, 500, 165), normal);
    addStatic(page_.get(), QStringLiteral("Contents"), pixelRect(10, 140, 320, 155), bold);

    // Each showing reassigns this; the previous box went away with the previous page.
    contents_ = new QPlainTextEdit(page_.get());  // owned by the page
    contents_->setObjectName(QStringLiteral("edit42"));
    contents_->setGeometry(pixelRect(10, 157, 500, 280));
    contents_->setFont(normal);
    contents_->setReadOnly(true);
    contents_->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    contents_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    contents_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    contents_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Plain text, so nothing in file paths is read as markup.
    contents_->setPlainText(displayText(texts.contents));
    contents_->show();

    addStatic(page_.get(), displayText(texts.inspection), pixelRect(10, 285, 500, 340), normal);
    page_->show();
}

}  // namespace faultpost
