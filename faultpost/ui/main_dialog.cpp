#include "faultpost/ui/main_dialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>

#include "faultpost/app/fatal_error.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/ui/custom_static.h"
#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/resources.h"
#include "faultpost/ui/static_text.h"
#include "ui_dialog_1007.h"

namespace faultpost {
namespace {

// A report failure after the user's choice ends the run with its text in the error box.
template <typename Step>
void orFatal(Step step) {
    try {
        step();
    } catch (const ReportException& e) {
        fatalExit(false, e.message(), FatalIcon::None);
    }
}

}  // namespace

MainDialog::MainDialog(PackagingRoutine packaging)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui_(std::make_unique<Ui::Dialog1007>()),
      packaging_(std::move(packaging)),
      details_(this) {
    initDialog();
}

MainDialog::~MainDialog() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

int MainDialog::detailsClickMessage() {
    // Registered once per process, like the window message of the same purpose.
    static const int message = QEvent::registerEventType();
    return message;
}

QPushButton* MainDialog::submitButton() const {
    return ui_->button1004;
}
QPushButton* MainDialog::dontSubmitButton() const {
    return ui_->button1005;
}

void MainDialog::initDialog() {
    ui_->setupUi(this);
    setFont(templateFont());
    setFixedSize(size());
    const int height = this->height();

    setWindowTitle(QStringLiteral("OSTREL - Quality Report"));
    const QFont normal = normalFont();
    const QFont bold = boldFontFrom(normal);

    headerBand_.create(this);
    headerBand_.setTitle(
        QStringLiteral("OSTREL has encountered a problem and needs to \nclose. We are sorry for "
                       "the inconvenience."));
    initResources();
    logo_ = QPixmap(QString::fromLatin1(kLogoBitmap));
    headerBand_.setLogo(logo_);
    ui_->rule->raise();  // the sunken rule stays visible along the band's lower edge

    addStatic(this, QStringLiteral("Please report this problem to Calvex."),
              pixelRect(25, 100, 400, 115), bold);
    addStatic(this,
              QStringLiteral("We have created a Quality Report that you can submit to us. This "
                             "report \nhelp us to improve OSTREL."),
              pixelRect(25, 113, 380, 153), normal);
    addStatic(this, QStringLiteral("To view the details contained in this report,"),
              pixelRect(25, height - 60, 245, height - 45), normal);

    detailsLink_ = new CCustomStatic(this);  // owned by the dialog window
    detailsLink_->setText(QStringLiteral("click here"));
    detailsLink_->setGeometry(pixelRect(235, height - 60, 280, height - 45));
    detailsLink_->setFocusPolicy(Qt::TabFocus);
    detailsLink_->setFont(normal);
    detailsLink_->show();
    detailsLink_->makeHyperlink(this, detailsClickMessage());  // after the font is set

    connect(ui_->button1004, &QPushButton::clicked, this, &MainDialog::OnSubmit);
    connect(ui_->button1005, &QPushButton::clicked, this, &MainDialog::OnDontSubmit);
    lockControls();
}

void MainDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!worker_.joinable() && packaging_) {
        startPackaging();
    }
}

void MainDialog::startPackaging() {
    worker_ = std::thread([this] { packaging_(*this); });
}

void MainDialog::lockControls() {
    detailsLink_->setHyperlinkEnabled(false);
    ui_->button1004->setEnabled(false);
    ui_->button1005->setEnabled(false);
    busy_ = true;
    setCursor(Qt::WaitCursor);  // over the whole dialog while busy
}

void MainDialog::unlockControls() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &MainDialog::applyUnlock, Qt::QueuedConnection);
        return;
    }
    applyUnlock();
}

void MainDialog::applyUnlock() {
    detailsLink_->setHyperlinkEnabled(true);
    ui_->button1004->setEnabled(true);
    ui_->button1005->setEnabled(true);
    busy_ = false;
    unsetCursor();
}

void MainDialog::setDetailsReport(Report* report) {
    details_.setReport(report);
}

void MainDialog::setWaitCursor(bool on) {
    auto apply = [on] {
        if (on) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        } else if (QGuiApplication::overrideCursor()) {
            QGuiApplication::restoreOverrideCursor();
        }
    };
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
        return;
    }
    apply();
}

void MainDialog::OnSubmit() {
    lockControls();
    setWaitCursor(true);
    if (report) {
        orFatal([this] {
            report->upload();
            report->setStatus(Submitted);
            report->commitStatus();
        });
    }
    unlockControls();
    accept();  // ends the modal run; the program then ends
    setWaitCursor(false);
}

void MainDialog::OnDontSubmit() {
    commitNotSubmitted();
    accept();
}

void MainDialog::reject() {
    // While the worker packages, the run may not end: its output files would be half written
    // and no report would be there to take the status.
    if (busy_) {
        return;
    }
    commitNotSubmitted();
    QDialog::reject();
}

void MainDialog::commitNotSubmitted() {
    if (report) {
        orFatal([this] {
            report->setStatus(NotSubmitted);
            report->commitStatus();
        });
    }
}

bool MainDialog::event(QEvent* event) {
    if (event->type() == detailsClickMessage()) {
        OnDetailsLink();
        return true;
    }
    return QDialog::event(event);
}

void MainDialog::OnDetailsLink() {
    details_.exec();
}

}  // namespace faultpost
