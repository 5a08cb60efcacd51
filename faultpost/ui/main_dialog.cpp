#include "faultpost/ui/main_dialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

#include "faultpost/flow/submit_report.h"
#include "faultpost/report/report.h"
#include "faultpost/report/report_exception.h"
#include "faultpost/ui/custom_static.h"
#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/resources.h"
#include "faultpost/ui/static_text.h"
#include "faultpost/ui/upload_progress_panel.h"
#include "ui_dialog_1007.h"

namespace faultpost {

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
    if (upload_.joinable()) {
        upload_.join();
    }
}

int MainDialog::detailsClickMessage() {
    // Registered once per process, like the window message of the same purpose.
    static const int message = QEvent::registerEventType();
    return message;
}

// The .ui form keeps the buttons' resource ids (1004, 1005) as their object names.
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

    progress_ = new UploadProgressPanel(this);  // owned by the dialog window
    progress_->hide();
    connect(progress_, &UploadProgressPanel::cancelRequested, this, &MainDialog::cancelUpload);

    connect(submitButton(), &QPushButton::clicked, this, &MainDialog::OnSubmit);
    connect(dontSubmitButton(), &QPushButton::clicked, this, &MainDialog::OnDontSubmit);
    lockControls();
}

void MainDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!worker_.joinable() && packaging_) {
        startPackaging();
    }
}

void MainDialog::startPackaging() {
    worker_ = std::thread([this] {
        try {
            packaging_(*this);
        } catch (const std::exception& error) {
            // The box belongs to the dialog's thread; the run ends there.
            QMetaObject::invokeMethod(
                this, [this, failure = describeFailure(error)] { endWithFailure(failure); },
                Qt::QueuedConnection);
        }
    });
}

void MainDialog::endWithFailure(const RunFailure& failure) {
    errorBox_.show(failure.text, failure.icon);
    // done(), not reject(): a failed run records no decision.
    QDialog::done(QDialog::Rejected);
}

template <typename Step>
bool MainDialog::succeeds(Step step) {
    try {
        step();
        return true;
    } catch (const ReportException& e) {
        endWithFailure({e.message(), FatalIcon::None});
        return false;
    }
}

void MainDialog::lockControls() {
    detailsLink_->setHyperlinkEnabled(false);
    submitButton()->setEnabled(false);
    dontSubmitButton()->setEnabled(false);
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
    submitButton()->setEnabled(true);
    dontSubmitButton()->setEnabled(true);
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
        const UploadEnd end = sendInBackground();
        if (end.failure) {
            endWithFailure(*end.failure);
            return;
        }
        if (end.outcome == UploadOutcome::Cancelled) {
            // Nothing is recorded: the report stays pending with both files, offered again by a
            // later run.
            setWaitCursor(false);
            QDialog::done(QDialog::Rejected);
            return;
        }
        if (!succeeds([this] { commitSubmitted(*report); })) {
            return;
        }
    }
    unlockControls();
    accept();  // ends the modal run; the program then ends
    setWaitCursor(false);
}

MainDialog::UploadEnd MainDialog::sendInBackground() {
    UploadEnd end;
    QEventLoop loop;
    cancelRequested_ = false;
    sent_ = 0;
    total_ = 0;
    uploading_ = true;

    QTimer reveal;
    reveal.setSingleShot(true);
    connect(&reveal, &QTimer::timeout, this, [this] {
        progress_->setProgress(sent_, total_);
        progress_->show();
        // The pointer may now point at Cancel: busy, but not refusing clicks.
        QGuiApplication::changeOverrideCursor(Qt::BusyCursor);
    });
    QTimer refresh;  // the upload thread only stores its counts; the row reads them here
    connect(&refresh, &QTimer::timeout, this, [this] { progress_->setProgress(sent_, total_); });
    reveal.start(kProgressDelayMs);
    refresh.start(100);

    upload_ = std::thread([this, &end, &loop] {
        const TransferProgress progress = [this](std::uint64_t sent, std::uint64_t total) {
            sent_ = sent;
            total_ = total;
            return cancelRequested_ ? TransferControl::Cancel : TransferControl::Continue;
        };
        try {
            end.outcome = uploadReport(*report, progress);
        } catch (const std::exception& error) {
            end.failure = describeFailure(error);
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    upload_.join();
    uploading_ = false;
    progress_->hide();
    return end;
}

void MainDialog::cancelUpload() {
    cancelRequested_ = true;
}

void MainDialog::OnDontSubmit() {
    if (commitNotSubmitted()) {
        accept();
    }
}

void MainDialog::reject() {
    // While a submitted report is being sent, Escape and closing the window mean Cancel.
    if (uploading_) {
        cancelUpload();
        return;
    }
    // While the worker packages, the run may not end: its output files would be half written
    // and no report would be there to take the status.
    if (busy_) {
        return;
    }
    if (commitNotSubmitted()) {
        QDialog::reject();
    }
}

bool MainDialog::commitNotSubmitted() {
    return !report || succeeds([this] {
        report->setStatus(ReportStatus::NotSubmitted);
        report->commitStatus();
    });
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
