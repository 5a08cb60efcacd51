#include "tools/pdconsole/console_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "platform/text/utf.h"

namespace pdconsole {

namespace {
constexpr int kCategoryRole = Qt::UserRole;

const char* categoryName(PDP_CATEGORY cat) {
    static const char* const kNames[] = {"PDP_CAT_EXEC",
                                         "PDP_CAT_PERMISSION",
                                         "PDP_CAT_POLICIES",
                                         "PDP_CAT_GENERAL",
                                         "PDP_CAT_ASSIGNED_COMPONENTS",
                                         "PDP_CAT_ASSIGNED_COMPONENT",
                                         "PDP_CAT_ASSIGNED_COMPONENT_TO_POLICY",
                                         "PDP_CAT_APPLICATIONS",
                                         "PDP_CAT_COMPONENTS",
                                         "PDP_CAT_OPTIONS",
                                         "PDP_CAT_ALIASES",
                                         "PDP_CAT_LOG_VIEWER",
                                         "PDP_CAT_SECURITY_LEVELS",
                                         "PDP_CAT_SECURITY_LEVEL",
                                         "PDP_CAT_START"};
    const int n = static_cast<int>(cat);
    return n >= 0 && n < 15 ? kNames[n] : "?";
}
}  // namespace

// Child widgets are owned by their Qt parents.
ConsoleWindow::ConsoleWindow(PluginHost& host) : host_(host), callback_(ConsoleCallback::create()) {
    setWindowTitle(QStringLiteral("pdconsole"));
    resize(1100, 700);
    callback_->setListener([this](const LaunchEventRecord& r) { logEvent(r); });

    tree_ = new QTreeWidget;
    tree_->setHeaderLabels({QStringLiteral("Node"), QStringLiteral("Pane")});
    app_ = new QLineEdit;
    app_->setPlaceholderText(QStringLiteral("object identifier"));
    extra_ = new QLineEdit;
    extra_->setPlaceholderText(QStringLiteral("extra data"));
    auto* showButton = new QPushButton(QStringLiteral("Show"));
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->addWidget(tree_, 1);
    leftLayout->addWidget(app_);
    leftLayout->addWidget(extra_);
    leftLayout->addWidget(showButton);

    paneHost_ = new QWidget;
    paneHost_->setMinimumSize(500, 350);
    auto* paneLayout = new QVBoxLayout(paneHost_);
    paneLayout->setContentsMargins(0, 0, 0, 0);

    log_ = new QPlainTextEdit;
    log_->setReadOnly(true);
    log_->setMaximumBlockCount(1000);
    modified_ = new QLabel;
    auto* saveButton = new QPushButton(QStringLiteral("Save"));
    auto* closeButton = new QPushButton(QStringLiteral("Close"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(modified_, 1);
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->addWidget(paneHost_, 3);
    rightLayout->addWidget(log_, 1);
    rightLayout->addLayout(buttons);

    auto* splitter = new QSplitter;
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    connect(tree_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { showNode(item); });
    connect(showButton, &QPushButton::clicked, this, [this] { showNode(tree_->currentItem()); });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { closePane(); });
    connect(&poll_, &QTimer::timeout, this, [this] { refreshModified(); });
    poll_.start(500);

    fillTree();
    refreshModified();
}

ConsoleWindow::~ConsoleWindow() {
    poll_.stop();
    closePane();
    callback_->setListener(nullptr);
}

void ConsoleWindow::fillTree() {
    std::vector<ConfigRow> rows;
    const HRESULT hr = host_.configs(rows);
    if (FAILED(hr))
        log_->appendPlainText(QString::fromStdString(describeFailure("GetInfo", hr)));
    std::map<std::u16string, QTreeWidgetItem*> classes;
    for (const ConfigRow& row : rows) {
        QTreeWidgetItem*& parent = classes[row.className];
        if (!parent) {
            parent = new QTreeWidgetItem(tree_, {QString::fromStdU16String(row.className)});
            parent->setExpanded(true);
        }
        auto* item = new QTreeWidgetItem(parent, {QString::fromLatin1(categoryName(row.category)),
                                                  QString::fromStdU16String(row.name)});
        item->setData(0, kCategoryRole, static_cast<int>(row.category));
    }
    tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void ConsoleWindow::showNode(QTreeWidgetItem* item) {
    if (!item || !item->data(0, kCategoryRole).isValid())
        return;
    if (!pane_) {
        HWND64 child = 0;
        host_.plugin()->Create(handleFromWidget(paneHost_), callback_.get(), &child);
        pane_ = widgetFromHandle<QWidget>(child);
        if (!pane_) {
            log_->appendPlainText(QStringLiteral("Create made no pane"));
            return;
        }
        paneHost_->layout()->addWidget(pane_);
        pane_->show();
    }
    Bstr app(app_->text().toStdU16String());
    Bstr extra(extra_->text().toStdU16String());
    host_.plugin()->Load(static_cast<PDP_CATEGORY>(item->data(0, kCategoryRole).toInt()), app.get(),
                         extra.get());
    refreshModified();
}

void ConsoleWindow::save() {
    if (host_.plugin())
        host_.plugin()->Save();
    refreshModified();
}

void ConsoleWindow::closePane() {
    if (host_.plugin())
        host_.plugin()->Close();
    pane_ = nullptr;
    refreshModified();
}

void ConsoleWindow::refreshModified() {
    LONG modified = 0;
    if (host_.plugin())
        host_.plugin()->IsModified(&modified);
    modified_->setText(modified ? QStringLiteral("modified") : QString());
}

void ConsoleWindow::logEvent(const LaunchEventRecord& record) {
    log_->appendPlainText(QString::fromStdString(ConsoleCallback::formatLine(record)));
    if (record.command == u"set_dirty")
        modified_->setText(record.number ? QStringLiteral("modified") : QString());
}

}  // namespace pdconsole
