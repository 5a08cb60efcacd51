// The row the main dialog shows while a submitted report is being sent: how many bytes went out
// of how many, as text and as a bar, and a Cancel button.
#pragma once

#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace faultpost {

class UploadProgressPanel : public QWidget {
    Q_OBJECT
  public:
    explicit UploadProgressPanel(QWidget* parent);

    void setProgress(std::uint64_t sent, std::uint64_t total);
    QLabel* label() const { return label_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

  signals:
    void cancelRequested();

  private:
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

// "Sending the report: 1.5 MB of 20.0 MB"; below 1 MB in whole KB.
QString uploadProgressText(std::uint64_t sent, std::uint64_t total);

}  // namespace faultpost
