// The font dialog and the open-file dialog of the Qt host, driven as a person would.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSizeGrip>

#include "platform/qt/font_dialog.h"
#include "platform/qt/font_map.h"
#include "platform/qt/qt_host.h"
#include "qt_test_support.h"
#include "support/program_fixture.h"

namespace kl::test {
namespace {

// Checks what ChooseFont, OpenFileDialog and RunDialog give back after a scripted person has
// worked their modal dialogs. These calls return only when the dialog ends, so a test first
// registers a callback with WhenOpen and then makes the call. The callback reads or changes the
// fields and has to end the dialog itself; what it saw goes into captured locals that are checked
// afterwards. The font tests start from the description built here, whose positive height and face
// name differ from what a choice writes back.
LogFont SystemFont() {
  LogFont f;
  f.height = 17;
  f.outPrecision = 3;
  f.clipPrecision = 2;
  f.pitchAndFamily = 2;
  f.faceName = "System";
  return f;
}

TEST(FontDialog, ABold20PointRedChoiceComesBackAsTheSameFont) {
  QtHost host("/tmp");
  LogFont font = SystemFont();
  Color color = Rgb(0, 0, 128);
  QFont chosen;
  QString startFamily;
  bool startBold = false;
  QString colorShown;
  WhenOpen<FontColorDialog>([&](FontColorDialog* d) {
    startFamily = d->Chooser()->currentFont().family();
    startBold = d->Chooser()->currentFont().bold();
    colorShown = d->Colors()->currentText();
    QFont bold(QStringLiteral("DejaVu Sans"));
    bold.setPointSize(20);
    bold.setBold(true);
    d->Chooser()->setCurrentFont(bold);
    d->Colors()->setCurrentIndex(d->Colors()->findText(QStringLiteral("Rot")));
    chosen = d->SelectedFont();
    d->accept();
  });
  ASSERT_TRUE(host.ChooseFont(font, color));
  EXPECT_EQ(startFamily, QStringLiteral("DejaVu Sans")) << "System is shown as the face it maps to";
  EXPECT_TRUE(startBold);
  EXPECT_EQ(colorShown, QStringLiteral("Marineblau"));
  EXPECT_EQ(color, Rgb(255, 0, 0));
  // A chosen size comes back as a negative height in pixels at 96 dpi: 20 * 96 / 72 = 26.67,
  // rounded to 27.
  EXPECT_EQ(font.height, -27);
  EXPECT_EQ(font.weight, 700);
  EXPECT_EQ(font.faceName, "DejaVu Sans");
  // Precision and pitch, the low four bits, must come back as SystemFont set them; the mask leaves
  // the family bits free to change.
  EXPECT_EQ(font.outPrecision, 3);
  EXPECT_EQ(font.pitchAndFamily & 0x0F, 2);
  // What the counter window builds from the stored description is what was chosen.
  const QFont built = ToQFont(font);
  EXPECT_EQ(built.family(), chosen.family());
  EXPECT_EQ(built.weight(), chosen.weight());
  EXPECT_EQ(built.pixelSize(), 27);
  EXPECT_EQ(QFontInfo(built).family(), QStringLiteral("DejaVu Sans"));
}

TEST(FontDialog, EffectsAndAColourOfItsOwn) {
  QtHost host("/tmp");
  LogFont font = SystemFont();
  // Matches no named colour, so the list shows its entry for a custom one, and accepting without
  // touching it must keep 10, 20, 30.
  Color color = Rgb(10, 20, 30);
  QString colorShown;
  WhenOpen<FontColorDialog>([&](FontColorDialog* d) {
    colorShown = d->Colors()->currentText();
    // DejaVu Sans calls its slanted style Oblique, not Italic; it must still be stored as italic =
    // 1 and survive a second trip through the dialog.
    QFont f = QFontDatabase::font(QStringLiteral("DejaVu Sans"), QStringLiteral("Oblique"), 14);
    f.setUnderline(true);
    f.setStrikeOut(true);
    d->Chooser()->setCurrentFont(f);
    d->accept();
  });
  ASSERT_TRUE(host.ChooseFont(font, color));
  EXPECT_EQ(colorShown, QStringLiteral("Benutzerdefiniert"));
  EXPECT_EQ(color, Rgb(10, 20, 30));
  EXPECT_EQ(font.underline, 1);
  EXPECT_EQ(font.strikeOut, 1);
  EXPECT_EQ(font.italic, 1);
  // Opened again from what was stored, it shows the same style.
  WhenOpen<FontColorDialog>([&](FontColorDialog* d) {
    EXPECT_TRUE(d->Chooser()->currentFont().italic());
    EXPECT_EQ(d->Chooser()->currentFont().weight(), QFont::Normal);
    d->accept();
  });
  ASSERT_TRUE(host.ChooseFont(font, color));
  EXPECT_EQ(font.italic, 1);
  EXPECT_EQ(font.height, -19) << "14 points";
}

TEST(FontDialog, CancelLeavesFontAndColour) {
  QtHost host("/tmp");
  LogFont font = SystemFont();
  Color color = Rgb(0, 0, 128);
  bool german = false;
  WhenOpen<FontColorDialog>([&](FontColorDialog* d) {
    for (QLabel* label : d->findChildren<QLabel*>()) german |= label->text() == QStringLiteral("&Schriftart");
    // Without this change the comparison with SystemFont below would pass even if a cancelled
    // dialog stored its fields.
    d->Chooser()->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 30));
    d->reject();
  });
  EXPECT_FALSE(host.ChooseFont(font, color));
  EXPECT_EQ(font, SystemFont());
  EXPECT_EQ(color, Rgb(0, 0, 128));
  EXPECT_TRUE(german) << "Qt's own texts in German (qt6-translations-l10n)";
}

// Escape and Enter in any field of the embedded chooser end the whole dialog, as in its other
// fields: Escape cancels, Enter is OK with what the fields show.
TEST(FontDialog, EscapeAndEnterInTheChooserEndTheWholeDialog) {
  // The field is given as a function because the widget exists only once the dialog is open;
  // chosen is what ChooseFont must return.
  struct KeyCase {
    const char* label;
    std::function<QWidget*(QFontDialog*)> field;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool chosen;
  };
  // The size is the field that holds a number.
  const auto sizeEdit = [](QFontDialog* c) -> QLineEdit* {
    for (QLineEdit* edit : c->findChildren<QLineEdit*>()) {
      bool number = false;
      edit->text().toDouble(&number);
      if (number) return edit;
    }
    return nullptr;
  };
  const auto familyEdit = [](QFontDialog* c) { return c->findChildren<QLineEdit*>().front(); };
  const auto firstList = [](QFontDialog* c) { return c->findChildren<QListView*>().front(); };
  const KeyCase cases[] = {
      {"Escape in the size", sizeEdit, Qt::Key_Escape, Qt::NoModifier, false},
      {"Escape in the face list", firstList, Qt::Key_Escape, Qt::NoModifier, false},
      {"Return in the size", sizeEdit, Qt::Key_Return, Qt::NoModifier, true},
      {"Enter of the keypad in the face name", familyEdit, Qt::Key_Enter, Qt::KeypadModifier, true},
      {"Return in the face list", firstList, Qt::Key_Return, Qt::NoModifier, true},
      {"Return in the style list", [](QFontDialog* c) { return c->findChildren<QListView*>().at(1); }, Qt::Key_Return,
       Qt::NoModifier, true},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.label);
    QtHost host("/tmp");
    LogFont font = SystemFont();
    Color color = Rgb(0, 0, 128);
    bool openAfterKey = true;
    bool chooserShown = false;
    WhenOpen<FontColorDialog>([&](FontColorDialog* d) {
      // Set in the Escape cases too, so a cancel that kept the entry would show as height -27
      // instead of 17.
      sizeEdit(d->Chooser())->setText(QStringLiteral("20"));
      QWidget* field = c.field(d->Chooser());
      field->setFocus();
      QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
      QCoreApplication::sendEvent(field, &press);
      // sendEvent delivers the key before it returns, so the dialog must be closed by now. If it
      // is not, reject ends it and the test fails below instead of hanging in ChooseFont.
      openAfterKey = d->isVisible();
      // isVisibleTo asks whether the chooser would show if the dialog did, so it still answers
      // after the dialog has closed. A chooser that took the key as a dialog of its own would have
      // hidden itself.
      chooserShown = d->Chooser()->isVisibleTo(d);
      if (openAfterKey) d->reject();
    });
    EXPECT_EQ(host.ChooseFont(font, color), c.chosen);
    EXPECT_FALSE(openAfterKey);
    EXPECT_TRUE(chooserShown) << "the chooser stayed in its dialog";
    EXPECT_EQ(font.height, c.chosen ? -27 : SystemFont().height) << "20 points when chosen";
  }
}

TEST(FontDialog, NoSizeGripInsideTheDialog) {
  QtHost host("/tmp");
  LogFont font = SystemFont();
  Color color = Rgb(0, 0, 128);
  std::vector<QRect> grips;
  WhenOpen<FontColorDialog>([&](FontColorDialog* d) {
    for (QSizeGrip* grip : d->findChildren<QSizeGrip*>()) {
      if (grip->isVisible()) grips.push_back(grip->geometry());
    }
    d->reject();
  });
  host.ChooseFont(font, color);
  EXPECT_TRUE(grips.empty());
}

// startName has a default, so only the case that needs another name gives a fourth value.
struct FileCase {
  const char* label;
  std::function<void(QFileDialog*, const std::string& folder)> act;
  bool chosen;
  const char* startName = "ring.wav";
};

TEST(OpenFileDialog, StartsWhereToldAndTakesOnlyAFileThatExists) {
  TempDir folder;
  WriteFile(folder.File("ring.wav"), "RIFF");
  const FileCase cases[] = {
      {"accept the starting file", [](QFileDialog* d, const std::string&) { static_cast<QDialog*>(d)->accept(); },
       true},
      {"cancel", [](QFileDialog* d, const std::string&) { d->reject(); }, false},
      {"a file that does not exist",
       [](QFileDialog* d, const std::string&) {
         // Registered before accept, because accept shows the warning in an event loop of its own
         // and returns only once that is closed.
         WhenOpen<QMessageBox>([d](QMessageBox* warning) {
           EXPECT_TRUE(d->isVisible()) << "the dialog stays open";
           warning->accept();
           // Left to the event loop so that the warning can finish closing first; with d as
           // context the call is dropped if the dialog is gone.
           QTimer::singleShot(0, d, [d] { d->reject(); });
         });
         // QFileDialog makes accept protected, so it is called through QDialog, where it is public
         // and virtual.
         static_cast<QDialog*>(d)->accept();
       },
       false, "fehlt.wav"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    QtHost host("/tmp");
    OpenFileSpec request;
    request.title = "Alarmsound ändern";
    request.folder = folder.Path();
    request.fileName = c.startName;
    request.filterName = "Wave Files";
    request.pattern = "*.wav";
    request.defaultExtension = "wav";
    QString title, directory;
    QStringList filters;
    WhenOpen<QFileDialog>([&](QFileDialog* d) {
      title = d->windowTitle();
      directory = d->directory().absolutePath();
      filters = d->nameFilters();
      c.act(d, folder.Path());
    });
    std::string path = host.OpenFileDialog(request);
    EXPECT_EQ(title, QStringLiteral("Alarmsound ändern"));
    EXPECT_EQ(directory, QString::fromStdString(folder.Path()));
    EXPECT_EQ(filters, QStringList{QStringLiteral("Wave Files (*.wav)")});
    // Only ring.wav was written to the folder; a cancel and a missing file must both give an empty
    // path.
    EXPECT_EQ(path, c.chosen ? folder.File("ring.wav") : "");
  }
}

TEST(OpenFileDialog, OwnedByTheDialogThatAsks) {
  QtHost host("/tmp");
  DialogTemplate t{.name = "D", .caption = "Besitzer", .x = 0, .y = 0, .width = 100, .height = 50, .controls = {}};
  // Opens the file dialog from inside a running dialog and notes the name of its parent. OnInit
  // only registers the callback, which asks once the dialog is open and ends it after the file
  // dialog has returned.
  struct Asks : DialogHandler {
    QtHost* host = nullptr;
    QString parent;
    void OnInit(Dialog& dialog) override {
      WhenOpen<QtDialog>([this, &dialog](QtDialog* d) {
        WhenOpen<QFileDialog>([this](QFileDialog* f) {
          parent = f->parentWidget() ? f->parentWidget()->objectName() : QString();
          f->reject();
        });
        OpenFileSpec request;
        request.ownerDialog = &dialog;
        host->OpenFileDialog(request);
        d->End(kIdOk);
      });
    }
  } asks;
  asks.host = &host;
  host.RunDialog(t, asks);
  ASSERT_EQ(host.OpenDialogs().size(), 0u);
  EXPECT_EQ(asks.parent, QStringLiteral("D"));
}

}  // namespace
}  // namespace kl::test
