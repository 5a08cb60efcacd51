#include "faultpost/ui/main_dialog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <QTimer>

#include "faultpost/ui/custom_static.h"
#include "faultpost/ui/dialog_fonts.h"
#include "faultpost/ui/resources.h"
#include "faultpost/ui/static_text.h"
#include "faultpost/ui/upload_progress_panel.h"
#include "ui_dialog_1007.h"

namespace faultpost {

MainDialog::MainDialog(Run& run)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      run_(run),
      ui_(std::make_unique<Ui::Dialog1007>()),
      details_(this) {
    initDialog();
    run_.setListener(this);
}

MainDialog::~MainDialog() {
    run_.join();
    run_.setListener(nullptr);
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
    if (!started_) {
        started_ = true;
        setWaitCursor(true);
        packagingCursor_ = true;
        run_.start();
    }
}

void MainDialog::runChanged(RunState state) {
    if (QThread::currentThread() == thread())
        return;
    QMetaObject::invokeMethod(this, [this, state] { followRun(state); }, Qt::QueuedConnection);
}

void MainDialog::followRun(RunState state) {
    if (uploading_) {
        if ((state == RunState::Done || state == RunState::Failed) && uploadLoop_ != nullptr)
            uploadLoop_->quit();
        return;
    }
    switch (state) {
        case RunState::Ready:
            restorePackagingCursor();
            details_.setReport(run_.report());
            unlockControls();
            break;
        case RunState::Failed:
            // The box belongs to the dialog's thread; the run ends there.
            restorePackagingCursor();
            endWithFailure(*run_.failure());
            break;
        case RunState::Loading:
        case RunState::Packaging:
        case RunState::Submitting:
        case RunState::Done:
            break;
    }
}

void MainDialog::restorePackagingCursor() {
    if (packagingCursor_) {
        packagingCursor_ = false;
        setWaitCursor(false);
    }
}

void MainDialog::endWithFailure(const RunFailure& failure) {
    errorBox_.show(failure.text, failure.icon);
    // done(), not reject(): a failed run records no decision.
    QDialog::done(QDialog::Rejected);
}

void MainDialog::lockControls() {
    detailsLink_->setHyperlinkEnabled(false);
    submitButton()->setEnabled(false);
    dontSubmitButton()->setEnabled(false);
    busy_ = true;
    setCursor(Qt::WaitCursor);  // over the whole dialog while busy
}

void MainDialog::unlockControls() {
    detailsLink_->setHyperlinkEnabled(true);
    submitButton()->setEnabled(true);
    dontSubmitButton()->setEnabled(true);
    busy_ = false;
    unsetCursor();
}

void MainDialog::setWaitCursor(bool on) {
    if (on) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::restoreOverrideCursor();
    }
}

void MainDialog::OnSubmit() {
    lockControls();
    setWaitCursor(true);
    run_.submit();
    waitForUpload();
    switch (run_.state()) {
        case RunState::Failed:
            endWithFailure(*run_.failure());
            return;
        case RunState::Done:
            if (run_.decision() == RunDecision::Cancelled) {
                // Nothing is recorded: the report stays pending with both files, offered again
                // by a later run.
                setWaitCursor(false);
                QDialog::done(QDialog::Rejected);
                return;
            }
            break;
        case RunState::Loading:
        case RunState::Packaging:
        case RunState::Ready:
        case RunState::Submitting:
            break;
    }
    unlockControls();
    accept();  // ends the modal run; the program then ends
    setWaitCursor(false);
}

void MainDialog::waitForUpload() {
    if (run_.state() != RunState::Submitting)
        return;
    QEventLoop loop;
    uploadLoop_ = &loop;
    uploading_ = true;

    QTimer reveal;
    reveal.setSingleShot(true);
    connect(&reveal, &QTimer::timeout, this, [this] {
        progress_->setProgress(run_.sentBytes(), run_.totalBytes());
        progress_->show();
        // The pointer may now point at Cancel: busy, but not refusing clicks.
        QGuiApplication::changeOverrideCursor(Qt::BusyCursor);
    });
    QTimer refresh;  // the upload thread only stores its counts; the row reads them here
    connect(&refresh, &QTimer::timeout, this,
            [this] { progress_->setProgress(run_.sentBytes(), run_.totalBytes()); });
    reveal.start(kProgressDelayMs);
    refresh.start(100);
    // The run may have ended before the loop runs; its state change is then already queued.
    loop.exec();
    run_.join();
    uploading_ = false;
    uploadLoop_ = nullptr;
    progress_->hide();
}

void MainDialog::cancelUpload() {
    run_.cancelUpload();
}

void MainDialog::OnDontSubmit() {
    run_.decline();
    if (run_.state() == RunState::Failed) {
        endWithFailure(*run_.failure());
        return;
    }
    accept();
}

void MainDialog::reject() {
    // While a submitted report is being sent, Escape and closing the window mean Cancel.
    if (uploading_) {
        run_.cancelUpload();
        return;
    }
    // While the worker packages, the run may not end: its output files would be half written
    // and no report would be there to take the status.
    if (busy_) {
        return;
    }
    switch (run_.requestClose()) {
        case CloseAnswer::Declined:
            QDialog::reject();
            break;
        case CloseAnswer::Failed:
            endWithFailure(*run_.failure());
            break;
        case CloseAnswer::Cancelling:
        case CloseAnswer::Ignored:
            break;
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
