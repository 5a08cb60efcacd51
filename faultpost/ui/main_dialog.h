// The main dialog (dialog 1007): tells the user that OSTREL crashed and lets them submit the
// quality report or not. In the interactive run it is also the run's host: the packaging worker
// stores the report in it and unlocks it when the packages are written.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "faultpost/flow/run_failure.h"
#include "faultpost/flow/run_host.h"
#include "faultpost/ui/header_band.h"
#include "faultpost/ui/message_box_display.h"
#include "faultpost/ui/more_info_dialog.h"
#include "faultpost/upload/file_uploader.h"

class QLabel;
class QPushButton;

namespace Ui {
class Dialog1007;
}

namespace faultpost {

class CCustomStatic;
class UploadProgressPanel;

class MainDialog : public QDialog, public RunHost {
    Q_OBJECT
  public:
    // The packaging body run on the worker thread (prepareReport in the real program). What it
    // raises ends the run with one box (endWithFailure), shown on the dialog's thread.
    using PackagingRoutine = std::function<void(RunHost&)>;

    explicit MainDialog(PackagingRoutine packaging);
    // How long an upload runs before its progress is shown: a quick one should not flash a row.
    static constexpr int kProgressDelayMs = 500;

    // Waits for the workers, then deletes the report.
    ~MainDialog() override;

    // The event type the details link posts to this dialog.
    static int detailsClickMessage();

    void lockControls();
    // Callable from any thread: from the worker it is carried over to the dialog's thread.
    void unlockControls() override;
    void setDetailsReport(Report* report) override;
    void setWaitCursor(bool on) override;

    // Ends the run after a failure: shows the text in the error box (no owner, dialog still as
    // it is), then closes the dialog without recording anything. Dialog thread only.
    void endWithFailure(const RunFailure& failure);

    bool busy() const { return busy_; }
    QPushButton* submitButton() const;
    QPushButton* dontSubmitButton() const;
    CCustomStatic* detailsLink() const { return detailsLink_; }
    const HeaderBand& headerBand() const { return headerBand_; }
    MoreInfoDialog& detailsDialog() { return details_; }
    UploadProgressPanel* progressPanel() const { return progress_; }

  public slots:
    void OnSubmit();
    void OnDontSubmit();
    // Stops a running upload; the report stays pending and the run ends. Callable any time.
    void cancelUpload();
    // The cancel command: Escape, or a close request from the window system.
    void reject() override;

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void initDialog();
    void applyUnlock();
    void OnDetailsLink();
    // Records the user's refusal; false when that failed and the run has ended.
    bool commitNotSubmitted();
    // Runs a step on the report; a ReportException ends the run. False when it did.
    template <typename Step>
    bool succeeds(Step step);
    void startPackaging();

    // How the upload on the upload thread ended.
    struct UploadEnd {
        UploadOutcome outcome = UploadOutcome::Sent;
        std::optional<RunFailure> failure;
    };
    // Sends the report on the upload thread and keeps the dialog alive (redraws, the progress
    // row, Cancel and Escape) until it has ended.
    UploadEnd sendInBackground();

    std::unique_ptr<Ui::Dialog1007> ui_;
    MessageBoxDisplay errorBox_;
    PackagingRoutine packaging_;
    std::thread worker_;
    HeaderBand headerBand_;
    QPixmap logo_;
    CCustomStatic* detailsLink_ = nullptr;  // owned by the dialog window
    MoreInfoDialog details_;
    bool busy_ = false;
    UploadProgressPanel* progress_ = nullptr;  // owned by the dialog window
    std::thread upload_;
    bool uploading_ = false;
    std::atomic<bool> cancelRequested_ = false;
    std::atomic<std::uint64_t> sent_ = 0;
    std::atomic<std::uint64_t> total_ = 0;
};

}  // namespace faultpost
