// bwcc.dll as the program uses it: loaded with dlopen from the program's folder, its two
// entries bound by name.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>
#include <set>
#include <string>

#include "platform/bwcc/bwcc.h"

namespace {

// Loads the control library at run time and checks what a caller gets from its two entries: one
// creates a control from a class name, style, id and text, the other gives a dialog its look. The
// fixture binds both entries once for each test suite and gives each test a fresh dialog as the
// parent of its controls. Widget types, texts and flags are asked of Qt directly, while colours
// are read from a picture of the dialog grabbed after polishing and placing the controls. The
// export list is read from the ELF file itself, without loading it.
const std::string kLibrary = std::string(KOSTLUPE_BIN_DIR) + "/bwcc.dll";
// These colours carry no alpha, while QImage::pixel returns one in the top byte, so each pixel is
// masked with 0xFFFFFF before it is compared.
constexpr QRgb kFace = 0xC0C0C0;
constexpr QRgb kShadow = 0x808080;
constexpr QRgb kWhite = 0xFFFFFF;

// The defined, global symbols of the library's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::string& path) {
  QFile file(QString::fromStdString(path));
  // An unreadable file gives an empty set, which fails the comparison with the two expected names.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray image = file.readAll();
  const char* base = image.constData();
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
  std::set<std::string> names;
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // A symbol holds only an offset for its name; sh_link is the index of the string table section
    // that this offset counts from.
    const char* strings = base + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
    const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (size_t s = 0; s < count; ++s) {
      const int type = ELF64_ST_TYPE(symbols[s].st_info);
      const bool global = ELF64_ST_BIND(symbols[s].st_info) != STB_LOCAL;
      // Undefined symbols are those the library imports from others, so they are not part of what
      // it offers.
      if (symbols[s].st_shndx != SHN_UNDEF && global && type != STT_NOTYPE) names.insert(strings + symbols[s].st_name);
    }
  }
  return names;
}

// The parameterised fixtures below derive from this one, and googletest runs the suite setup again
// for each of them, so the library is opened and closed once per suite. The dialog belongs to a
// single test: it is destroyed with its child controls before the suite's teardown closes the
// library.
class Bwcc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // with a message and not a later call.
    handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    polish = reinterpret_cast<BwccPolishDialogFn>(dlsym(handle, BWCC_POLISH_DIALOG_ENTRY));
    create = reinterpret_cast<BwccCreateControlFn>(dlsym(handle, BWCC_CREATE_CONTROL_ENTRY));
  }
  static void TearDownTestSuite() {
    // The teardown also runs after a failed load, when there is no handle to close.
    if (handle) dlclose(handle);
    handle = nullptr;
  }
  void SetUp() override {
    // dlsym gives null for a name it does not find; a fatal failure here keeps the test body from
    // calling through it.
    ASSERT_NE(polish, nullptr);
    ASSERT_NE(create, nullptr);
  }

  // A polished dialog, grabbed after its controls have been laid out.
  QImage Grab() {
    // The pixel positions in the tests below count on this size.
    dialog.resize(200, 120);
    return dialog.grab().toImage();
  }

  static inline void* handle = nullptr;
  static inline BwccPolishDialogFn polish = nullptr;
  static inline BwccCreateControlFn create = nullptr;
  QDialog dialog;
};

TEST_F(Bwcc, ExportsExactlyItsTwoEntries) {
  EXPECT_EQ(ExportedSymbols(kLibrary), (std::set<std::string>{BWCC_POLISH_DIALOG_ENTRY, BWCC_CREATE_CONTROL_ENTRY}));
}

struct ControlCase {
  const char* className;
  uint32_t style;
  int id;
  const char* text;
  const char* widgetClass;  // the Qt class the control must be
};

class BwccControl : public Bwcc, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(BwccControl, IsTheRightWidgetWithItsText) {
  const ControlCase& c = GetParam();
  QWidget* control = create(c.className, c.style, c.id, c.text, &dialog);
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(control->inherits(c.widgetClass)) << control->metaObject()->className();
  EXPECT_EQ(control->parentWidget(), &dialog);
  // Stays null for a control that is neither button nor label; Qt compares a null string equal to
  // an empty one.
  QString shown;
  if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
  if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
  EXPECT_EQ(shown, QString::fromUtf8(c.text));
}

// The spellings borbtn and BORSTATIC require that class names match in any case, and the umlaut
// that the text is taken as UTF-8.
INSTANTIATE_TEST_SUITE_P(Classes, BwccControl,
                         ::testing::Values(ControlCase{"BorBtn", 1, 1, "&OK", "QPushButton"},
                                           ControlCase{"BorBtn", 0, 203, "&Reset (Löschen)", "QPushButton"},
                                           ControlCase{"borbtn", 0, 2, "&Abbrechen", "QPushButton"},
                                           ControlCase{"BorCheck", 0, 101, "Protokoll in &Datei", "QCheckBox"},
                                           ControlCase{"BorRadio", 0, 900, "&Modus (Standard)", "QRadioButton"},
                                           ControlCase{"BORSTATIC", 0, 200, "Pfad:", "QLabel"},
                                           ControlCase{"BorStatic", 1, 109, "Version: 3.0-01/07/96", "QLabel"},
                                           ControlCase{"BorShade", kBwccShadePanel, 190, "", "QFrame"},
                                           ControlCase{"BorShade", kBwccShadeVerticalLine, 102, "", "QFrame"}));

TEST_F(Bwcc, UnknownClassesGiveNoControl) {
  // BorBtnX begins with a known name, so matching only the start of the name would fail here.
  const char* const classes[] = {"Button", "Static", "bordlg", "BorBtnX", "", nullptr};
  for (const char* cls : classes) {
    EXPECT_EQ(create(cls, 0, 1, "&OK", &dialog), nullptr) << (cls ? cls : "(null)");
  }
  // A refused call must not leave a half-made child in the dialog either.
  EXPECT_TRUE(dialog.findChildren<QWidget*>().isEmpty());
}

TEST_F(Bwcc, OnlyStyleOneMakesTheDefaultButton) {
  // Both buttons have id 1, so only the style can make the difference.
  auto* plain = qobject_cast<QPushButton*>(create("BorBtn", 0, 1, "&OK", &dialog));
  auto* byDefault = qobject_cast<QPushButton*>(create("BorBtn", 1, 1, "&OK", &dialog));
  ASSERT_TRUE(plain && byDefault);
  EXPECT_FALSE(plain->isDefault());
  EXPECT_TRUE(byDefault->isDefault());
}

TEST_F(Bwcc, StaticTextKeepsItsAlignmentAndTakesNoMarkup) {
  const struct {
    uint32_t style;
    Qt::Alignment horizontal;
  } cases[] = {{0, Qt::AlignLeft}, {1, Qt::AlignHCenter}, {2, Qt::AlignRight}};
  for (const auto& c : cases) {
    // With QLabel's automatic format this text would be shown as a bold x; as plain text the tags
    // appear as written.
    auto* label = qobject_cast<QLabel*>(create("BorStatic", c.style, 200, "<b>x</b>", &dialog));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, c.horizontal) << c.style;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

// Share of the glyph's visible pixels in which one colour channel clearly leads.
double ShareLedBy(const QIcon& icon, int channel) {
  // ARGB32 holds colours not multiplied by alpha, so half-transparent edge pixels keep their full
  // colour values.
  const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  int visible = 0, led = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 128) continue;
      const int v[3] = {c.red(), c.green(), c.blue()};
      ++visible;
      // A lead of more than 60 over both other channels is needed: (200, 100, 100) counts for red,
      // (200, 150, 100) does not, as 200 is below 150 + 60.
      if (v[channel] > v[(channel + 1) % 3] + 60 && v[channel] > v[(channel + 2) % 3] + 60) ++led;
    }
  }
  // An icon without visible pixels gives 0 and so fails the caller's check without a division by
  // zero.
  return visible ? double(led) / visible : 0.0;
}

TEST_F(Bwcc, OkCancelAndHelpButtonsCarryTheirGlyphs) {
  const struct {
    int id;
    const char* text;
    int channel;  // 0 red cross, 1 green check, 2 blue question mark
  } cases[] = {{1, "&OK", 1}, {2, "&Abbrechen", 0}, {998, "&Hilfe", 2}, {999, "&Hilfe", 2}};
  for (const auto& c : cases) {
    auto* button = qobject_cast<QPushButton*>(create("BorBtn", 0, c.id, c.text, &dialog));
    ASSERT_NE(button, nullptr);
    ASSERT_FALSE(button->icon().isNull()) << c.id;
    EXPECT_GT(ShareLedBy(button->icon(), c.channel), 0.8) << c.id;
  }
  auto* other = qobject_cast<QPushButton*>(create("BorBtn", 0, 502, "&COM-Test", &dialog));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->icon().isNull());
}

TEST_F(Bwcc, PolishedDialogHasTheLightGreyFace) {
  // Taken before polish, since a dialog that is already this grey would let the test pass without
  // any polishing.
  const QRgb before = Grab().pixel(100, 60) & 0xFFFFFF;
  polish(&dialog);
  EXPECT_NE(before, kFace) << "the test would not see the polish";
  const QImage image = Grab();
  for (const QPoint p : {QPoint(1, 1), QPoint(100, 60), QPoint(198, 118)})
    EXPECT_EQ(image.pixel(p) & 0xFFFFFF, kFace) << p.x() << "," << p.y();
}

TEST_F(Bwcc, PolishIgnoresNoDialog) { polish(nullptr); }

struct ShadeCase {
  uint32_t kind;
  QRect place;
  QPoint dark, light, face;  // in the shade's own coordinates
};

class BwccShade : public Bwcc, public ::testing::WithParamInterface<ShadeCase> {};

TEST_P(BwccShade, IsChiselledInWhiteAndDarkGrey) {
  const ShadeCase& c = GetParam();
  polish(&dialog);
  QWidget* shade = create("BorShade", c.kind, 200, "", &dialog);
  ASSERT_NE(shade, nullptr);
  shade->setGeometry(c.place);
  const QImage image = Grab();
  const QPoint origin = c.place.topLeft();
  // The case's points are moved by the shade's corner: the panel's dark point (30, 39) at (10, 10)
  // is read at (40, 49) of the dialog. For the two lines the face point lies just outside the
  // shade, on the dialog itself.
  EXPECT_EQ(image.pixel(origin + c.dark) & 0xFFFFFF, kShadow);
  EXPECT_EQ(image.pixel(origin + c.light) & 0xFFFFFF, kWhite);
  EXPECT_EQ(image.pixel(origin + c.face) & 0xFFFFFF, kFace);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BwccShade,
                         ::testing::Values(
                             // Raised panel: white on top, dark grey at the bottom, grey inside.
                             ShadeCase{kBwccShadePanel, {10, 10, 60, 40}, {30, 39}, {30, 0}, {30, 20}},
                             // Recessed frame: a dark grey line with a white one inside it; the middle shows the face.
                             ShadeCase{kBwccShadeFrame, {10, 10, 60, 40}, {0, 20}, {1, 20}, {30, 20}},
                             ShadeCase{kBwccShadeHorizontalLine, {10, 50, 100, 2}, {50, 0}, {50, 1}, {50, 3}},
                             ShadeCase{kBwccShadeVerticalLine, {120, 10, 2, 100}, {0, 50}, {1, 50}, {3, 50}}));

TEST_F(Bwcc, ShadeLiesBeneathTheControlsItFrames) {
  polish(&dialog);
  // The label is made before the panel on purpose: Qt stacks a later sibling on top, so the panel
  // has to go beneath by itself.
  auto* label = qobject_cast<QLabel*>(create("BorStatic", 0, 201, "MMMMMMMM", &dialog));
  QWidget* panel = create("BorShade", kBwccShadePanel, 101, "", &dialog);
  ASSERT_TRUE(label && panel);
  label->setGeometry(20, 20, 120, 30);
  panel->setGeometry(10, 10, 180, 80);
  const QImage image = Grab();
  int dark = 0;
  // Counts text pixels within the label's area. The greys of the face (192) and the shadow (128)
  // both lie above the limit of 64, so the panel cannot add to the count.
  for (int y = 20; y < 50; ++y)
    for (int x = 20; x < 140; ++x) dark += qGray(image.pixel(x, y)) < 64;
  EXPECT_GT(dark, 20) << "the panel hides the text";
  // The point lies on the panel but below the label, which ends at y 49, so a null child means
  // that the panel is passed over for the mouse.
  EXPECT_EQ(dialog.childAt(30, 70), nullptr) << "the panel takes the clicks";
}

}  // namespace
