#include "platform/qt/help_viewer.h"

#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/qt/message_box.h"
#include "platform/qt/nested_loop.h"

namespace kl {
namespace {

// The context behind the contents button; as an anchor it is "ctx1".
constexpr int kContentsContext = 1;
const QString kSecondaryName = QStringLiteral("secnd");

struct HelpTarget {
  QString file;
  bool secondary = false;
};

// "path>secnd" names the secondary window, "path" or "path>other" the main one. A '>' inside
// a folder name is part of the path.
HelpTarget ParseTarget(const std::string& helpFile) {
  const QString full = QString::fromStdString(helpFile);
  // The last mark counts: "/a>b/h.html>secnd" splits before "secnd", while in "/a>b/h.html" a
  // slash follows the mark and the whole string stays the path.
  const int mark = full.lastIndexOf(QLatin1Char('>'));
  if (mark < 0 || full.indexOf(QLatin1Char('/'), mark) >= 0) return {full, false};
  return {full.left(mark), full.mid(mark + 1).compare(kSecondaryName, Qt::CaseInsensitive) == 0};
}

// A box as the program's others: German button, a frame that only moves and closes.
void ShowErrorBox(const QString& caption, const QString& text) {
  RunMessageBox({text.toStdString(), caption.toStdString(), MsgIcon::Exclamation, MsgButtons::Ok, false}, nullptr);
}

}  // namespace

// One help window: the topic browser and, in the main window, the index of topics.
class HelpWindow : public QWidget {
 public:
  struct Topic {
    QString anchor;
    QString title;
    QString words;  // the topic's text up to the next topic, for the search
  };

  HelpWindow(bool secondary, std::function<void(int)> showContext);

  void SetDocument(const QString& html);
  bool HasTopic(const QString& name) const;
  // Shows a topic from its heading; the topic shown so far is remembered for Back.
  void ShowTopic(const QString& name, bool remember = true);
  void ShowIndex();
  // The topic shown before, or from the index the topic it was opened over.
  void Back();

  QTextBrowser* browser;
  // The filter, the list and the index page stay null in the secondary window.
  QLineEdit* filter = nullptr;
  QListWidget* list = nullptr;
  QPushButton* backButton = nullptr;
  QStackedWidget* pages;
  QWidget* indexPage = nullptr;
  // The topic on view, or the one under the index while that is open. Empty before the first topic
  // and when the file is shown from its top.
  QString anchor;
  // Earlier topics, the newest last. Entries can name anchors that the present document no longer
  // has.
  std::vector<QString> history;
  // Called after each hide event; set by the owner once the window is built, so it can be empty.
  std::function<void()> hidden;

 protected:
  bool event(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildIndexPage();
  QWidget* BuildButtonBar(bool secondary, const std::function<void(int)>& showContext);
  void LeaveRoomBelowTheEnd();
  void CollectTopics();
  void FillIndex();
  void ApplyFilter(const QString& text);
  void OpenSelected();
  void Present();
  void ServeModalWindow();

  std::vector<Topic> topics;
};

HelpWindow::HelpWindow(bool secondary, std::function<void(int)> showContext)
    : browser(new QTextBrowser), pages(new QStackedWidget) {
  setWindowFlag(Qt::WindowStaysOnTopHint, secondary);
  resize(secondary ? QSize(420, 320) : QSize(640, 480));
  // The browser follows no link by itself. The handler takes only those within the document, such
  // as "#ctx5" with an empty path and a known fragment; others do nothing.
  browser->setOpenLinks(false);
  QObject::connect(browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
    if (url.isRelative() && url.path().isEmpty() && HasTopic(url.fragment())) ShowTopic(url.fragment());
  });
  // The room below the end depends on the viewport's height, so its resizes have to be seen here.
  browser->viewport()->installEventFilter(this);
  pages->addWidget(browser);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(BuildButtonBar(secondary, showContext));
  if (!secondary) {
    indexPage = BuildIndexPage();
    pages->addWidget(indexPage);
  }
  layout->addWidget(pages);
  QObject::connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this), &QShortcut::activated, this,
                   [this] { Back(); });
  QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] { close(); });
}

QWidget* HelpWindow::BuildButtonBar(bool secondary, const std::function<void(int)>& showContext) {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  if (!secondary) {
    auto* contents = new QPushButton(QStringLiteral("&Inhalt"));
    auto* search = new QPushButton(QStringLiteral("&Suchen"));
    // The function is captured by value: the parameter refers to an argument of the constructor,
    // which is gone when the button is clicked.
    QObject::connect(contents, &QPushButton::clicked, this, [showContext] { showContext(kContentsContext); });
    QObject::connect(search, &QPushButton::clicked, this, [this] { ShowIndex(); });
    row->addWidget(contents);
    row->addWidget(search);
  }
  backButton = new QPushButton(QStringLiteral("&Zurück"));
  backButton->setEnabled(false);
  QObject::connect(backButton, &QPushButton::clicked, this, [this] { Back(); });
  row->addWidget(backButton);
  row->addStretch();
  return bar;
}

QWidget* HelpWindow::BuildIndexPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  filter = new QLineEdit;
  filter->setObjectName(QStringLiteral("helpIndexFilter"));
  list = new QListWidget;
  list->setObjectName(QStringLiteral("helpIndexList"));
  auto* open = new QPushButton(QStringLiteral("&Anzeigen"));
  auto* label = new QLabel(QStringLiteral("&Geben Sie einen Suchbegriff ein oder wählen Sie ein Thema:"));
  label->setBuddy(filter);
  column->addWidget(label);
  column->addWidget(filter);
  column->addWidget(list);
  column->addWidget(open, 0, Qt::AlignRight);
  QObject::connect(filter, &QLineEdit::textChanged, this, [this](const QString& text) { ApplyFilter(text); });
  QObject::connect(filter, &QLineEdit::returnPressed, this, [this] { OpenSelected(); });
  QObject::connect(list, &QListWidget::itemActivated, this, [this] { OpenSelected(); });
  QObject::connect(open, &QPushButton::clicked, this, [this] { OpenSelected(); });
  return page;
}

// The index is filled from the topics, so they are collected first. The shown anchor and the
// history survive the change of document.
void HelpWindow::SetDocument(const QString& html) {
  browser->setHtml(html);
  const QString title = browser->documentTitle();
  setWindowTitle(title.isEmpty() ? QStringLiteral("Kostenlupe Hilfe") : title);
  CollectTopics();
  FillIndex();
}

// A topic near the end of the file can only be scrolled to the top of the view with room
// below the end; without it the view would open on the end of the topic before.
void HelpWindow::LeaveRoomBelowTheEnd() {
  QTextFrame* root = browser->document()->rootFrame();
  QTextFrameFormat format = root->frameFormat();
  const int room = browser->viewport()->height();
  // Setting the frame format makes the document lay itself out again, so an unchanged height is
  // left alone.
  if (qRound(format.bottomMargin()) == room) return;
  format.setBottomMargin(room);
  root->setFrameFormat(format);
}

bool HelpWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == browser->viewport() && event->type() == QEvent::Resize) LeaveRoomBelowTheEnd();
  return QWidget::eventFilter(watched, event);
}

// Every named anchor starts a topic; the heading that holds it is the topic's title, and the
// text up to the next anchor is its body.
void HelpWindow::CollectTopics() {
  topics.clear();
  for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
    bool starts = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      for (const QString& name : fragment.charFormat().anchorNames()) {
        topics.push_back({name, block.text().simplified(), {}});
        starts = true;
      }
    }
    if (!starts && !topics.empty()) topics.back().words += QLatin1Char(' ') + block.text().simplified();
  }
}

bool HelpWindow::HasTopic(const QString& name) const {
  return std::any_of(topics.begin(), topics.end(), [&name](const Topic& t) { return t.anchor == name; });
}

void HelpWindow::FillIndex() {
  if (!list) return;
  list->clear();
  for (const Topic& topic : topics) {
    if (topic.title.isEmpty()) continue;
    auto* item = new QListWidgetItem(topic.title, list);
    item->setData(Qt::UserRole, topic.anchor);
    item->setData(Qt::UserRole + 1, topic.words);
  }
  list->sortItems();
}

// A topic matches when its title or its text holds every word of the search; Enter opens the
// first whose title does, else the first match.
void HelpWindow::ApplyFilter(const QString& text) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  auto holdsAll = [&words](const QString& where) {
    return std::all_of(words.begin(), words.end(),
                       [&where](const QString& word) { return where.contains(word, Qt::CaseInsensitive); });
  };
  QListWidgetItem* firstByTitle = nullptr;
  QListWidgetItem* first = nullptr;
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const bool byTitle = holdsAll(item->text());
    const bool match = byTitle || holdsAll(item->text() + QLatin1Char(' ') + item->data(Qt::UserRole + 1).toString());
    item->setHidden(!match);
    if (match && !first) first = item;
    if (byTitle && !firstByTitle) firstByTitle = item;
  }
  list->setCurrentItem(firstByTitle ? firstByTitle : first);
}

void HelpWindow::OpenSelected() {
  QListWidgetItem* item = list->currentItem();
  if (item && !item->isHidden()) ShowTopic(item->data(Qt::UserRole).toString());
}

void HelpWindow::ShowTopic(const QString& name, bool remember) {
  // Going from ctx1 to ctx5 puts ctx1 in the history; asking for ctx5 again adds nothing. An empty
  // anchor is not remembered, as there is no topic to return to.
  if (remember && !anchor.isEmpty() && anchor != name) history.push_back(anchor);
  backButton->setEnabled(!history.empty());
  pages->setCurrentWidget(browser);
  Present();
  // The browser scrolls only once it is visible.
  LeaveRoomBelowTheEnd();
  if (name.isEmpty()) {
    browser->verticalScrollBar()->setValue(0);
  } else {
    browser->scrollToAnchor(name);
  }
  anchor = name;
}

void HelpWindow::Back() {
  // The index leaves the anchor untouched, so it can be reopened without using up a history entry.
  if (pages->currentWidget() != browser) return ShowTopic(anchor, false);
  // A topic gone from an edited help file is passed over.
  while (!history.empty()) {
    const QString previous = history.back();
    history.pop_back();
    // Not remembered, or the topic being left would go into the history and Back would swap
    // between two topics forever.
    if (HasTopic(previous)) return ShowTopic(previous, false);
  }
  backButton->setEnabled(false);
}

void HelpWindow::ShowIndex() {
  if (!indexPage) return;
  pages->setCurrentWidget(indexPage);
  // Back leads from the index to the browser even with an empty history; ShowTopic then sets the
  // button by the history again.
  backButton->setEnabled(true);
  filter->clear();
  // Clearing a filter that is already empty sends no change signal, so the rows and the selection
  // are set here as well.
  ApplyFilter(QString());
  Present();
  filter->setFocus();
}

bool HelpWindow::event(QEvent* event) {
  // Qt sends this event when a modal window starts to block this one.
  if (event->type() == QEvent::WindowBlocked) ServeModalWindow();
  return QWidget::event(event);
}

// Help stays usable beside any dialog, as the old help engine's windows did: Qt blocks no window
// that belongs to the modal window, so a help window that a modal window would block is made
// its transient. The window manager is not told (a help window is no dialog for it), so the help
// window keeps its own place in the stacking order.
void HelpWindow::ServeModalWindow() {
  QWindow* own = windowHandle();
  QWindow* modal = QGuiApplication::modalWindow();
  // Without a native window or a modal one there is nothing to tie. If the modal window is this
  // one or descends from it, the new link would close a circle of parents.
  if (!own || !modal || modal == own || own->isAncestorOf(modal, QWindow::IncludeTransients)) return;
  own->setTransientParent(modal);
}

// An iconified window gets a hide event too but still counts as visible, so the viewer checks both
// windows before it ends a wait.
void HelpWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (hidden) hidden();
}

void HelpWindow::Present() {
  // Also brings back a window that was minimised.
  showNormal();
  raise();
  activateWindow();
}

// Without a sink of the caller's, errors go to a message box.
QtHelpViewer::QtHelpViewer(ErrorSink showError)
    : showError(showError ? std::move(showError) : ErrorSink(ShowErrorBox)) {}

QtHelpViewer::~QtHelpViewer() = default;

QString QtHelpViewer::AnchorOf(int context) { return QStringLiteral("ctx%1").arg(context); }

namespace {

// The secondary window opens at the right edge of the screen: the dialogs it explains (the country
// dialog at the first start) open at the left, and stay in view beside it.
void PlaceAtTheRight(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  constexpr int kMargin = 8, kTitleRoom = 40;
  const QRect area = screen->availableGeometry();
  const QSize size = window.size().boundedTo(area.size() - QSize(2 * kMargin, kTitleRoom + kMargin));
  window.setGeometry(QRect(QPoint(area.right() + 1 - kMargin - size.width(), area.top() + kTitleRoom), size));
}

}  // namespace

HelpWindow* QtHelpViewer::Window(bool secondary, bool create) {
  auto& slot = secondary ? secondaryWindow : mainWindow;
  if (!slot && create) {
    slot = std::make_unique<HelpWindow>(secondary, [this](int context) {
      if (mainWindow) mainWindow->ShowTopic(AnchorOf(context));
    });
    slot->hidden = [this] { EndWaitWhenClosed(); };
    if (secondary) PlaceAtTheRight(*slot);
  }
  return slot.get();
}

bool QtHelpViewer::AnyWindowOpen() const {
  return (mainWindow && mainWindow->isVisible()) || (secondaryWindow && secondaryWindow->isVisible());
}

// Returns at once if no window is open or a wait is already running. The pointer refers to a loop
// on the stack, so it is cleared as soon as that loop ends.
void QtHelpViewer::WaitUntilClosed() {
  if (waitLoop || !AnyWindowOpen()) return;
  QEventLoop loop;
  waitLoop = &loop;
  EnteringNestedLoop();
  loop.exec();
  waitLoop = nullptr;
}

void QtHelpViewer::EndWaitWhenClosed() {
  if (waitLoop && !AnyWindowOpen()) waitLoop->quit();
}

// Reads the file afresh at every call, so an edited help file shows at once.
std::optional<QString> QtHelpViewer::Read(const QString& file) const {
  QFile source(file);
  if (!source.open(QIODevice::ReadOnly)) {
    showError(QStringLiteral("Kostenlupe Hilfe"),
              QStringLiteral("Die Hilfedatei %1 kann nicht geöffnet werden.").arg(file));
    return std::nullopt;
  }
  return QString::fromUtf8(source.readAll());
}

// An unreadable file leaves the windows as they were. For a missing topic the file is shown from
// its top before the error is reported.
void QtHelpViewer::ShowContext(const std::string& helpFile, int context) {
  const HelpTarget target = ParseTarget(helpFile);
  const std::optional<QString> html = Read(target.file);
  if (!html) return;
  HelpWindow* window = Window(target.secondary, true);
  window->SetDocument(*html);
  const QString name = AnchorOf(context);
  if (window->HasTopic(name)) {
    window->ShowTopic(name);
    return;
  }
  window->ShowTopic(QString());
  showError(QStringLiteral("Kostenlupe Hilfe"),
            QStringLiteral("Das Hilfethema %1 fehlt in der Hilfedatei %2.").arg(context).arg(target.file));
}

void QtHelpViewer::ShowSearch(const std::string& helpFile) {
  const HelpTarget target = ParseTarget(helpFile);
  const std::optional<QString> html = Read(target.file);
  if (!html) return;
  // The search goes to the main window even for a target that names the secondary one, as only the
  // main window has an index.
  HelpWindow* window = Window(false, true);
  window->SetDocument(*html);
  window->ShowIndex();
}

void QtHelpViewer::Quit() {
  mainWindow.reset();
  secondaryWindow.reset();
  // Destroying a window no longer reaches HelpWindow's own hide handler, so a running wait has to
  // be ended explicitly.
  EndWaitWhenClosed();
}

QWidget* QtHelpViewer::MainWindow() const { return mainWindow.get(); }

QWidget* QtHelpViewer::SecondaryWindow() const { return secondaryWindow.get(); }

QTextBrowser* QtHelpViewer::Browser(bool secondary) const {
  const HelpWindow* window = secondary ? secondaryWindow.get() : mainWindow.get();
  return window ? window->browser : nullptr;
}

QString QtHelpViewer::CurrentAnchor(bool secondary) const {
  const HelpWindow* window = secondary ? secondaryWindow.get() : mainWindow.get();
  return window ? window->anchor : QString();
}

bool QtHelpViewer::IndexShown() const {
  // The index page can be current in a closed window, so visibility is checked too.
  return mainWindow && mainWindow->isVisible() && mainWindow->pages->currentWidget() == mainWindow->indexPage;
}

QLineEdit* QtHelpViewer::IndexFilter() const { return mainWindow ? mainWindow->filter : nullptr; }

QListWidget* QtHelpViewer::IndexList() const { return mainWindow ? mainWindow->list : nullptr; }

QPushButton* QtHelpViewer::BackButton(bool secondary) const {
  const HelpWindow* window = secondary ? secondaryWindow.get() : mainWindow.get();
  return window ? window->backButton : nullptr;
}

}  // namespace kl
