// The help viewer with the help file the build puts beside the program.
#include "platform/qt/help_viewer.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <set>
#include <string>
#include <vector>

namespace kl {
namespace {

// The main window's name is the bare path. KOSTLUPE_BIN_DIR has to be a string literal set by the
// build, so the tests read the built help file and not the source copy.
const std::string kHelpFile = std::string(KOSTLUPE_BIN_DIR) + "/kostlupe.hlp";
// The mark after the path chooses the window: ShowContext puts the topic in the secondary window
// with it and in the main window without it. ShowSearch opens the index in the main window even
// for this name.
const std::string kSecondary = kHelpFile + ">secnd";

// The contexts the program opens.
const int kContexts[] = {1, 2, 101, 301, 302, 401, 501};

// A file that cannot be opened gives a null string, which compares equal to an empty one. Callers
// that compare two files therefore have to rule out emptiness first.
QString ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives each test its own viewer with no window open and an empty error list. The viewer reports
// failures through its callback, which appends to errors, so a test can check both that nothing
// went wrong and what was said when something did.
class HelpViewer : public ::testing::Test {
 protected:
  struct Error {
    QString caption, text;
  };

  // Top of the block that holds the named anchor, in document coordinates; -1 if none.
  static int AnchorTop(QTextDocument* document, const QString& anchor) {
    // An anchor's name is part of the character format of a text fragment, so the search has to go
    // through the fragments inside each block. The first block that holds the name decides the
    // position.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().charFormat().anchorNames().contains(anchor))
          return qRound(document->documentLayout()->blockBoundingRect(block).top());
      }
    }
    // A block's top is never negative here, so callers can tell a missing anchor from one at the
    // very start, whose top is 0.
    return -1;
  }

  // The anchor's topic lies in the visible part of the browser.
  static void ExpectTopicVisible(QTextBrowser* browser, const QString& anchor) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after
    // the call still run.
    ASSERT_NE(browser, nullptr);
    const int top = AnchorTop(browser->document(), anchor);
    ASSERT_GE(top, 0) << anchor.toStdString();
    const int scroll = browser->verticalScrollBar()->value();
    // Only the top of the block counts. With the bar at 300 and a view 400 pixels high, tops from
    // 300 to 699 pass and 700 fails.
    EXPECT_GE(top, scroll) << anchor.toStdString();
    EXPECT_LT(top, scroll + browser->viewport()->height()) << anchor.toStdString();
  }

  // The anchor's heading stands at the top of the view: nothing of the topic before shows.
  static void ExpectTopicAtTop(QTextBrowser* browser, const QString& anchor) {
    ASSERT_NE(browser, nullptr);
    // The tolerance of one pixel absorbs the rounding in AnchorTop. Since a scroll bar stops at
    // its maximum, a topic near the end can only reach the top if enough height follows it in the
    // document.
    EXPECT_NEAR(AnchorTop(browser->document(), anchor), browser->verticalScrollBar()->value(), 1)
        << anchor.toStdString();
  }

  // The key depends on which widget has the focus and which shortcuts are active, so the window
  // must be the active one first. If it does not become active in time, the assertion fails and no
  // key is sent.
  static void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, key, modifiers);
  }

  // Declared before viewer, so it exists before the callback can be called and is destroyed after
  // the viewer.
  std::vector<Error> errors;
  QtHelpViewer viewer{[this](const QString& caption, const QString& text) { errors.push_back({caption, text}); }};
};

TEST(HelpFile, IsTheBuiltCopyOfItsSource) {
  const QString built = ReadAll(QString::fromStdString(kHelpFile));
  // Two unreadable files would both give empty strings and pass the comparison below.
  EXPECT_FALSE(built.isEmpty());
  EXPECT_EQ(built, ReadAll(QStringLiteral(KOSTLUPE_HELP_SOURCE)));
}

TEST(HelpFile, EveryLinkLeadsToATopic) {
  const QString html = ReadAll(QString::fromStdString(kHelpFile));
  std::set<QString> anchors, links;
  // The sets hold the bare names: the capture leaves out the quotes, and for links also the
  // leading '#', so the two can be compared directly.
  for (const auto& m : QRegularExpression(R"re(<a name="([^"]+)")re").globalMatch(html)) anchors.insert(m.captured(1));
  for (const auto& m : QRegularExpression(R"re(<a href="#([^"]+)")re").globalMatch(html)) links.insert(m.captured(1));
  // If the pattern matched nothing, the loop below would have nothing to check and the test would
  // pass, so a minimum number of links is required.
  EXPECT_GT(links.size(), 10u);
  for (const QString& link : links) EXPECT_TRUE(anchors.count(link)) << link.toStdString();
  // The program opens these topics by number rather than by a link, so the loop over the links
  // would not notice if one were missing.
  for (int context : kContexts) EXPECT_TRUE(anchors.count(QtHelpViewer::AnchorOf(context)));
}

// Adds the context number to the fixture, so both tests below run once for each entry of
// kContexts, each time with a fresh viewer.
class HelpContext : public HelpViewer, public ::testing::WithParamInterface<int> {};

TEST_P(HelpContext, ShowsItsTopicInTheMainWindow) {
  viewer.ShowContext(kHelpFile, GetParam());
  // The message is built only when the expectation fails, and then the list has at least one
  // entry, so front() is valid.
  EXPECT_TRUE(errors.empty()) << errors.front().text.toStdString();
  ASSERT_NE(viewer.MainWindow(), nullptr);
  EXPECT_TRUE(viewer.MainWindow()->isVisible());
  // Null, not merely hidden: showing a topic in one window must not create the other.
  EXPECT_EQ(viewer.SecondaryWindow(), nullptr);
  EXPECT_EQ(viewer.CurrentAnchor(false), QtHelpViewer::AnchorOf(GetParam()));
  ExpectTopicVisible(viewer.Browser(false), QtHelpViewer::AnchorOf(GetParam()));
  ExpectTopicAtTop(viewer.Browser(false), QtHelpViewer::AnchorOf(GetParam()));
}

TEST_P(HelpContext, ShowsItsTopicInTheSecondaryWindow) {
  viewer.ShowContext(kSecondary, GetParam());
  EXPECT_TRUE(errors.empty());
  // The same checks as for the main window with the roles exchanged; the mark in the file name is
  // the only difference in the call.
  ASSERT_NE(viewer.SecondaryWindow(), nullptr);
  EXPECT_TRUE(viewer.SecondaryWindow()->isVisible());
  EXPECT_EQ(viewer.MainWindow(), nullptr);
  EXPECT_EQ(viewer.CurrentAnchor(true), QtHelpViewer::AnchorOf(GetParam()));
  ExpectTopicVisible(viewer.Browser(true), QtHelpViewer::AnchorOf(GetParam()));
  ExpectTopicAtTop(viewer.Browser(true), QtHelpViewer::AnchorOf(GetParam()));
}

// Seven contexts and two tests give fourteen runs.
INSTANTIATE_TEST_SUITE_P(Contexts, HelpContext, ::testing::ValuesIn(kContexts));

TEST_F(HelpViewer, TopicsFurtherDownScrollTheBrowser) {
  QScrollBar* scroll = nullptr;
  viewer.ShowContext(kHelpFile, 1);
  // The bar is fetched after the first topic is shown, because the viewer has no main window
  // before that. The pointer is used again after the second call, so the viewer must keep the same
  // browser when it changes topics.
  ASSERT_NE(scroll = viewer.Browser(false)->verticalScrollBar(), nullptr);
  const int atContents = scroll->value();
  viewer.ShowContext(kHelpFile, 401);
  // The margin of 200 pixels demands a real jump down the document, not a small shift.
  EXPECT_GT(scroll->value(), atContents + 200);
}

TEST_F(HelpViewer, SecondaryWindowIsSmallerAndStaysOnTop) {
  viewer.ShowContext(kHelpFile, 1);
  viewer.ShowContext(kSecondary, 501);
  QWidget* main = viewer.MainWindow();
  QWidget* secondary = viewer.SecondaryWindow();
  ASSERT_TRUE(main && secondary);
  EXPECT_NE(main, secondary);
  EXPECT_TRUE(secondary->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(main->windowFlags() & Qt::WindowStaysOnTopHint);
  // The areas are compared, so the secondary window may be longer in one direction as long as it
  // covers less of the screen.
  EXPECT_LT(secondary->width() * secondary->height(), main->width() * main->height());
  // Each window keeps its own topic: opening 501 in the secondary window leaves the main one at 1.
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("ctx1"));
  EXPECT_EQ(viewer.CurrentAnchor(true), QStringLiteral("ctx501"));
}

TEST_F(HelpViewer, LinkInATopicOpensTheLinkedTopicInTheSameWindow) {
  viewer.ShowContext(kSecondary, 1);
  // Emitting the signal stands for a click on the link and spares the test from finding the link's
  // place on the screen.
  emit viewer.Browser(true)->anchorClicked(QUrl(QStringLiteral("#ctx302")));
  EXPECT_EQ(viewer.CurrentAnchor(true), QStringLiteral("ctx302"));
  ExpectTopicVisible(viewer.Browser(true), QStringLiteral("ctx302"));
  EXPECT_EQ(viewer.MainWindow(), nullptr);
}

TEST_F(HelpViewer, BackReturnsToTheTopicsShownBefore) {
  viewer.ShowContext(kSecondary, 1);
  QPushButton* back = viewer.BackButton(true);
  ASSERT_NE(back, nullptr);
  // The first topic has nothing before it, so there is nowhere to go back to.
  EXPECT_FALSE(back->isEnabled());
  // The history now grows by a link and then by a call: ctx1, ctx302, ctx401. The click on Back
  // leads to ctx302 and Alt+Left to ctx1, after which the button is disabled again. Both ways of
  // opening and both ways of going back must share one history.
  emit viewer.Browser(true)->anchorClicked(QUrl(QStringLiteral("#ctx302")));
  viewer.ShowContext(kSecondary, 401);
  back->click();
  EXPECT_EQ(viewer.CurrentAnchor(true), QStringLiteral("ctx302"));
  ExpectTopicAtTop(viewer.Browser(true), QStringLiteral("ctx302"));
  PressKey(viewer.SecondaryWindow(), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(viewer.CurrentAnchor(true), QStringLiteral("ctx1"));
  EXPECT_FALSE(back->isEnabled());

  // From the index back to the topic it was opened over, and from a topic opened there too.
  viewer.ShowContext(kHelpFile, 2);
  viewer.ShowSearch(kHelpFile);
  viewer.BackButton(false)->click();
  EXPECT_FALSE(viewer.IndexShown());
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("ctx2"));
  viewer.ShowSearch(kHelpFile);
  viewer.IndexFilter()->setText(QStringLiteral("Zonen"));
  emit viewer.IndexFilter()->returnPressed();
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("ctx501"));
  // The index is no stop on the way back: from ctx501, which was opened there, one step leads
  // straight to ctx2.
  viewer.BackButton(false)->click();
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("ctx2"));
}

TEST_F(HelpViewer, EscapeClosesAHelpWindow) {
  viewer.ShowContext(kHelpFile, 1);
  viewer.ShowContext(kSecondary, 501);
  for (QWidget* window : {viewer.SecondaryWindow(), viewer.MainWindow()}) {
    // Two help windows are open, so the one under test has to be made active before PressKey waits
    // for it.
    window->activateWindow();
    PressKey(window, Qt::Key_Escape);
    // The pointer is still used after Escape, so closing must hide the window and not delete it at
    // once.
    EXPECT_FALSE(window->isVisible());
  }
  viewer.ShowSearch(kHelpFile);  // the focus in the index's filter
  PressKey(viewer.MainWindow(), Qt::Key_Escape);
  EXPECT_FALSE(viewer.MainWindow()->isVisible());
}

// Help opened from a dialog, or open before it, takes the keys from the window system while
// the dialog (and a box of the dialog) is open.
TEST_F(HelpViewer, HelpWindowsStayUsableBesideModalWindows) {
  struct ModalCase {
    const char* label;
    // Chooses the window under test, through the file name and through the accessors.
    bool secondary;
    // The help is shown before the dialog exists; otherwise it is opened from inside the dialog's
    // event loop.
    bool openedBefore;
    // A second, window-modal dialog is shown on top, so two modal windows are open at the same
    // time.
    bool boxOverTheDialog;
  };
  const ModalCase cases[] = {
      {"secondary help from the dialog", true, false, false},
      {"main help open before the dialog", false, true, false},
      {"secondary help from the dialog, then a box of the dialog", true, false, true},
      {"main help from a box of the dialog", false, false, true},
  };
  for (const ModalCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Drops the windows of the case before, so that each case opens its help window anew at the
    // intended moment.
    viewer.Quit();
    const std::string file = c.secondary ? kSecondary : kHelpFile;
    if (c.openedBefore) viewer.ShowContext(file, 1);
    QWidget owner;
    owner.show();
    QDialog dialog(&owner);
    bool scrolled = false, closed = false;
    // exec() below blocks until the dialog ends, so the steps have to run from a timer inside its
    // event loop. Each way out of the function calls reject(), without which exec() would not
    // return.
    QTimer::singleShot(0, &dialog, [&] {
      if (!c.openedBefore && !c.boxOverTheDialog) viewer.ShowContext(file, 1);
      QDialog box(&dialog);
      box.setWindowModality(Qt::WindowModal);
      if (c.boxOverTheDialog) {
        box.show();
        // The help is opened after the box is shown, so it has to work beside a modal window that
        // was already there.
        if (!c.openedBefore) viewer.ShowContext(file, 1);
      }
      QWidget* window = c.secondary ? viewer.SecondaryWindow() : viewer.MainWindow();
      QTextBrowser* browser = viewer.Browser(c.secondary);
      // Leaving early keeps scrolled and closed false, so the expectations after exec() report the
      // case as failed.
      if (!window || !browser) return dialog.reject();
      window->activateWindow();
      // Key events from the window system go to the active window's focus.
      if (!QTest::qWaitForWindowActive(window)) return dialog.reject();
      // Page Down scrolls only if the browser has the focus within its window.
      browser->setFocus();
      const int before = browser->verticalScrollBar()->value();
      // The key is sent to the QWindow and not to the widget, so it takes the path of real input,
      // where a modal dialog can block it. A key sent straight to the widget would arrive even in
      // a blocked window.
      QTest::keyClick(window->windowHandle(), Qt::Key_PageDown);
      scrolled = browser->verticalScrollBar()->value() > before;
      QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
      // Read while the dialog is still open, so the result cannot come from the dialog's end.
      closed = !window->isVisible();
      box.hide();
      dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(scrolled) << "Page Down scrolls the topic";
    EXPECT_TRUE(closed) << "Escape closes the help window";
  }
}

TEST_F(HelpViewer, SearchOpensTheIndexOfTopicsInTheMainWindow) {
  // The name carries the mark of the secondary window, yet the index must appear in the main
  // window and the secondary one must not be created.
  viewer.ShowSearch(kSecondary);
  EXPECT_TRUE(errors.empty());
  ASSERT_NE(viewer.MainWindow(), nullptr);
  EXPECT_EQ(viewer.SecondaryWindow(), nullptr);
  EXPECT_TRUE(viewer.IndexShown());
  QListWidget* list = viewer.IndexList();
  ASSERT_NE(list, nullptr);
  std::set<QString> titles;
  for (int i = 0; i < list->count(); ++i) titles.insert(list->item(i)->text());
  // The titles only have to be among the entries; further topics in the list do no harm.
  for (const char* title :
       {"Inhalt", "Einführung", "Protokoll", "Einstellungen", "Auto-Modus", "Tarifzonen", "Die Maustasten", "Alarm"})
    EXPECT_TRUE(titles.count(QString::fromUtf8(title))) << title;
}

TEST_F(HelpViewer, IndexFilterNarrowsTheListAndEnterOpensTheTopic) {
  viewer.ShowSearch(kHelpFile);
  QLineEdit* filter = viewer.IndexFilter();
  QListWidget* list = viewer.IndexList();
  ASSERT_TRUE(filter && list);
  // Capitals on purpose: the search has to find "Tarifzonen" although the case differs.
  filter->setText(QStringLiteral("ZONEN"));
  std::vector<QString> shown;
  // The filter hides items instead of removing them, so count() stays the same and isHidden()
  // tells what the user sees.
  for (int i = 0; i < list->count(); ++i)
    if (!list->item(i)->isHidden()) shown.push_back(list->item(i)->text());
  // Also the topics that speak of zones; Enter takes the one whose title does.
  EXPECT_NE(std::find(shown.begin(), shown.end(), QStringLiteral("Tarifzonen")), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), QStringLiteral("Befehlszeile")), shown.end());
  EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Tarifzonen"));
  // Stands for Enter in the filter, which opens the list's current item and replaces the index by
  // the topic.
  emit filter->returnPressed();
  EXPECT_FALSE(viewer.IndexShown());
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("ctx501"));
  ExpectTopicVisible(viewer.Browser(false), QStringLiteral("ctx501"));
}

// The search finds the words of the topics' text, not only their titles: every word of the
// search, in any case; a word of no topic finds none.
TEST_F(HelpViewer, SearchFindsWordsInTheTopicsText) {
  viewer.ShowSearch(kHelpFile);
  QLineEdit* filter = viewer.IndexFilter();
  QListWidget* list = viewer.IndexList();
  ASSERT_TRUE(filter && list);
  struct Case {
    const char* search;
    std::vector<QString> among;  // anchors that must be shown
    QString current;             // the topic Enter opens: the first whose title matches
  };
  // An empty last field means that the current item is not checked. "F1 Dialog" and "heute Euro"
  // need both words in one topic. The anchors listed are a minimum, so a search may show more.
  const Case cases[] = {
      {"Export", {"export", "ctx202"}, "export"},   {"csv", {"export"}, ""},
      {"kostlupe-protokoll", {"export"}, "export"}, {"Tastatur", {"tastatur"}, "tastatur"},
      {"Umschalt+F10", {"tastatur"}, ""},           {"F1 Dialog", {"tastatur"}, ""},
      {"heute Euro", {"heutigetarife"}, ""},        {"Minutenpreis", {"eigenetarife-euro"}, ""},
  };
  // Each item carries its topic's anchor in Qt::UserRole, which identifies the topic independently
  // of its title.
  auto shownAnchors = [list] {
    std::vector<QString> anchors;
    for (int i = 0; i < list->count(); ++i) {
      if (!list->item(i)->isHidden()) anchors.push_back(list->item(i)->data(Qt::UserRole).toString());
    }
    return anchors;
  };
  for (const Case& c : cases) {
    filter->setText(QString::fromUtf8(c.search));
    const std::vector<QString> anchors = shownAnchors();
    for (const QString& anchor : c.among) {
      EXPECT_NE(std::find(anchors.begin(), anchors.end(), anchor), anchors.end())
          << c.search << ": " << anchor.toStdString();
    }
    if (!c.current.isEmpty()) {
      ASSERT_TRUE(list->currentItem()) << c.search;
      EXPECT_EQ(list->currentItem()->data(Qt::UserRole).toString(), c.current) << c.search;
    }
  }
  filter->setText(QStringLiteral("Xylophon"));
  EXPECT_EQ(shownAnchors(), std::vector<QString>{});
  // With no match there must be no current item either, or one left over from the search before
  // would remain selected.
  EXPECT_EQ(list->currentItem(), nullptr);
}

// The topic on tariffs of one's own is found by the words a user would look for.
TEST_F(HelpViewer, SearchFindsTheTopicOnOwnTariffs) {
  viewer.ShowSearch(kHelpFile);
  QLineEdit* filter = viewer.IndexFilter();
  QListWidget* list = viewer.IndexList();
  ASSERT_TRUE(filter && list);
  for (const char* word : {"Tarif", "Euro", "Router"}) {
    filter->setText(QString::fromUtf8(word));
    std::vector<QString> anchors;
    for (int i = 0; i < list->count(); ++i) {
      if (!list->item(i)->isHidden()) anchors.push_back(list->item(i)->data(Qt::UserRole).toString());
    }
    // The prefix also accepts subtopics, such as "eigenetarife-euro".
    EXPECT_TRUE(std::any_of(anchors.begin(), anchors.end(), [](const QString& a) {
      return a.startsWith(QStringLiteral("eigenetarife"));
    })) << word;
  }
  // Two words must lead to the main topic itself, so here the anchor is compared in full.
  filter->setText(QStringLiteral("selbst anlegen"));
  emit filter->returnPressed();
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("eigenetarife"));
  ExpectTopicVisible(viewer.Browser(false), QStringLiteral("eigenetarife"));
}

TEST_F(HelpViewer, ContextAfterTheIndexLeavesTheIndex) {
  viewer.ShowSearch(kHelpFile);
  // The number has to win over the open index: the same window changes from the list to the topic.
  viewer.ShowContext(kHelpFile, 2);
  EXPECT_FALSE(viewer.IndexShown());
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("ctx2"));
}

TEST_F(HelpViewer, QuitClosesEveryHelpWindow) {
  viewer.ShowSearch(kHelpFile);
  viewer.ShowContext(kSecondary, 401);
  viewer.Quit();
  // Quit drops the windows, unlike closing them one by one, after which the accessors still return
  // the hidden windows.
  EXPECT_EQ(viewer.MainWindow(), nullptr);
  EXPECT_EQ(viewer.SecondaryWindow(), nullptr);
  // Goes through the application's own list of windows, to catch one that the viewer no longer
  // points to but that is still on the screen.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible());
  // A second Quit finds nothing open and must do nothing; the viewer must then still be able to
  // open a window.
  viewer.Quit();
  viewer.ShowContext(kSecondary, 2);
  EXPECT_EQ(viewer.CurrentAnchor(true), QStringLiteral("ctx2"));
}

TEST_F(HelpViewer, WindowMarkIsOnlyTheLastPartOfTheName) {
  QTemporaryDir dir;
  // The folder's name contains the mark in the middle of the path. Since the path ends in
  // "/kostlupe.hlp", the topic belongs in the main window.
  const QString folder = dir.path() + QStringLiteral("/a>secnd");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString copy = folder + QStringLiteral("/kostlupe.hlp");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kHelpFile), copy));
  viewer.ShowContext(copy.toStdString(), 2);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(viewer.CurrentAnchor(false), QStringLiteral("ctx2"));
  EXPECT_EQ(viewer.SecondaryWindow(), nullptr);
  // Now the mark stands at the end as well, in capitals. It must be recognised there in either
  // case, and only this last one may be cut off the path.
  viewer.ShowContext(copy.toStdString() + ">SECND", 501);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(viewer.CurrentAnchor(true), QStringLiteral("ctx501"));
}

TEST_F(HelpViewer, WaitUntilClosedReturnsOnceEveryWindowIsClosed) {
  viewer.WaitUntilClosed();  // nothing open: returns at once
  viewer.ShowContext(kHelpFile, 1);
  viewer.ShowContext(kSecondary, 401);
  QTimer::singleShot(0, viewer.SecondaryWindow(), [this] { viewer.SecondaryWindow()->close(); });
  // The windows close one after the other, so a wait that ended with the first would leave the
  // main window visible and fail below. The timers fire only because WaitUntilClosed processes
  // events.
  QTimer::singleShot(20, viewer.MainWindow(), [this] { viewer.MainWindow()->close(); });
  viewer.WaitUntilClosed();
  EXPECT_FALSE(viewer.MainWindow()->isVisible());
  EXPECT_FALSE(viewer.SecondaryWindow()->isVisible());

  viewer.ShowContext(kSecondary, 401);
  // Quit called during the wait must end it too, although the windows are then gone and not just
  // hidden.
  QTimer::singleShot(0, [this] { viewer.Quit(); });
  viewer.WaitUntilClosed();
  EXPECT_EQ(viewer.SecondaryWindow(), nullptr);
}

TEST_F(HelpViewer, HelpFileThatCannotBeReadGivesAMessageNamingIt) {
  QTemporaryDir dir;
  // A folder exists under its name but cannot be read as a file, so a mere check for existence
  // would not be enough.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.hlp")));
  for (const QString& name : {QStringLiteral("missing.hlp"), QStringLiteral("folder.hlp")}) {
    errors.clear();
    const std::string path = (dir.path() + QLatin1Char('/') + name).toStdString();
    viewer.ShowContext(path + ">secnd", 401);
    viewer.ShowSearch(path);
    // One message from each of the two calls; the list is cleared for each name so that the count
    // holds.
    ASSERT_EQ(errors.size(), 2u) << name.toStdString();
    for (const Error& e : errors) EXPECT_TRUE(e.text.contains(QString::fromStdString(path))) << e.text.toStdString();
    EXPECT_EQ(viewer.MainWindow(), nullptr);
    EXPECT_EQ(viewer.SecondaryWindow(), nullptr);
  }
}

TEST_F(HelpViewer, UnknownContextIsReportedAndShowsTheStart) {
  viewer.ShowContext(kHelpFile, 4711);
  // Stops the test unless there is exactly one message, as the next line reads the first entry.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].text.contains(QStringLiteral("4711")));
  ASSERT_NE(viewer.MainWindow(), nullptr);
  EXPECT_TRUE(viewer.MainWindow()->isVisible());
  // The top of the document is the start shown in place of the unknown topic.
  EXPECT_EQ(viewer.Browser(false)->verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace kl
