/*
 * Turns a dialog template into a running Qt dialog and stands between its widgets and a handler
 * that knows controls only by number. The constructor fixes font and base units first, then
 * builds, places, groups and connects each control. Widget signals and focus events end in Send,
 * which asks the handler and closes the dialog on an unhandled OK or Cancel. Run lets the handler
 * fill the controls, fits the texts and enters the modal loop; active_ and running_ mark these two
 * stages. The item and list methods look a control up by id and raise quiet_ where their own
 * changes would otherwise be reported as the user's.
 */
#include "platform/qt/dialog_host.h"

#include <dlfcn.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/qt/font_map.h"
#include "platform/qt/images.h"
#include "platform/qt/list_box_model.h"
#include "platform/qt/nested_loop.h"
#include "platform/qt/text_room.h"
#include "platform/qt/window_frame.h"

namespace kl {
namespace {

// The list boxes' tab stops lie every 32 dialog units.
constexpr int kTabStopUnits = 32;
constexpr int kComboFieldUnits = 12;

// Rounds to the nearest whole number, halves away from zero: MulDiv(13, 7, 4) is 22.75 and gives
// 23, MulDiv(1, 10, 4) is 2.5 and gives 3. The product is formed in double, so it cannot overflow
// an int. The denominator must not be zero.
int MulDiv(int value, int numerator, int denominator) {
  return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// The length goes along with the pointer, since a view need not end in a zero byte.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The controls library's class of a control kind; nullptr where it has none.
const char* BwccClassOf(ControlKind kind, uint32_t& style) {
  // Set before the switch, so that the caller gets a defined style for the classes that need no
  // flag and for the kinds that have no class.
  style = 0;
  switch (kind) {
    case ControlKind::Static:
      return "BorStatic";
    case ControlKind::StaticCenter:
      style = 1;
      return "BorStatic";
    case ControlKind::StaticRight:
      style = 2;
      return "BorStatic";
    case ControlKind::PushButton:
      return "BorBtn";
    case ControlKind::DefaultButton:
      style = 1;
      return "BorBtn";
    case ControlKind::CheckBox:
      return "BorCheck";
    case ControlKind::RadioButton:
      return "BorRadio";
    case ControlKind::ShadePanel:
      style = kBwccShadePanel;
      return "BorShade";
    case ControlKind::ShadeFrame:
      style = kBwccShadeFrame;
      return "BorShade";
    case ControlKind::ShadeHLine:
      style = kBwccShadeHorizontalLine;
      return "BorShade";
    case ControlKind::ShadeVLine:
      style = kBwccShadeVerticalLine;
      return "BorShade";
    default:
      // Edit fields, lists, drop-down lists, icons and group boxes end here, and Create then makes
      // them as plain Qt widgets.
      return nullptr;
  }
}

Qt::Alignment HorizontalAlignment(ControlKind kind) {
  if (kind == ControlKind::StaticCenter) return Qt::AlignHCenter;
  if (kind == ControlKind::StaticRight) return Qt::AlignRight;
  return Qt::AlignLeft;
}

// Which edge of a control stays when its text needs more room.
Qt::Alignment GrowthOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::StaticRight:
      return Qt::AlignRight;
    case ControlKind::StaticCenter:
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
      return Qt::AlignHCenter;
    default:
      return Qt::AlignLeft;
  }
}

bool IsPushButton(ControlKind kind) { return kind == ControlKind::PushButton || kind == ControlKind::DefaultButton; }

// Decides where a label's "&" letter may lead: LinkLabels passes over icons, statics, shades and
// group boxes until it meets one of these kinds.
bool TakesFocus(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
    case ControlKind::ListBox:
    case ControlKind::ComboBox:
      return true;
    default:
      return false;
  }
}

// The kinds with no caption of their own. A static right before one of them serves as its name
// even without an "&"; buttons and check boxes name themselves.
bool IsField(ControlKind kind) {
  return kind == ControlKind::Edit || kind == ControlKind::ListBox || kind == ControlKind::ComboBox;
}

bool IsStatic(ControlKind kind) {
  return kind == ControlKind::Static || kind == ControlKind::StaticCenter || kind == ControlKind::StaticRight;
}

// Group boxes count as shades: they too enclose other controls, so Build puts them beneath the
// rest and LineUpButtons does not treat them as obstacles.
bool IsShade(ControlKind kind) {
  return kind == ControlKind::ShadePanel || kind == ControlKind::ShadeFrame || kind == ControlKind::ShadeHLine ||
         kind == ControlKind::ShadeVLine || kind == ControlKind::GroupBox;
}

// Draws a list box's entries: the parts between tab characters at the tab stops, and as wide
// as the width the horizontal scroll bar scrolls over.
class ListBoxDelegate : public QStyledItemDelegate {
 public:
  // defaultStop is in pixels and must be above zero, since NextStop divides by it.
  ListBoxDelegate(bool tabs, int defaultStop, QObject* parent)
      : QStyledItemDelegate(parent), tabs_(tabs), defaultStop_(defaultStop) {}

  // In pixels and in ascending order, because NextStop takes the first one it meets that lies far
  // enough right.
  void SetStops(std::vector<int> stops) { stops_ = std::move(stops); }
  void SetExtent(int pixels) { extent_ = pixels; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The extent only widens a row. With the initial 0, or an extent narrower than the text, the
    // text's own width stands.
    size.setWidth(std::max(size.width(), extent_));
    return size;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!tabs_) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QStringList parts = item.text.split(QLatin1Char('\t'));
    // With its text taken out, the style draws just the row's background, selection and focus; the
    // parts are then drawn over it one by one.
    item.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    painter->save();
    painter->setFont(item.font);  // measured and drawn in the same font
    painter->setPen(
        item.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics metrics(item.font);
    const int left = option.rect.left() + 2;
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    int x = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
      // A stop closer than a blank would run the two parts together ("Fehler:Datei").
      if (i > 0) x = NextStop(x + blank - 1);
      const QRect area(left + x, option.rect.top(), option.rect.right() - left - x, option.rect.height());
      painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
      x += metrics.horizontalAdvance(parts[i]);
    }
    painter->restore();
  }

 private:
  // The first stop right of x; past the list's own stops, the default stops go on.
  int NextStop(int x) const {
    for (const int stop : stops_) {
      if (stop > x) return stop;
    }
    // The next multiple of the default stop strictly right of x: for stops every 56 pixels, 60
    // gives 112, and 56 itself gives 112 as well.
    return (x / defaultStop_ + 1) * defaultStop_;
  }

  bool tabs_;
  int defaultStop_;
  std::vector<int> stops_;
  int extent_ = 0;
};

// A drop-down list that tells when its list opens.
class DropDownCombo : public QComboBox {
 public:
  DropDownCombo(std::function<void()> opening, QWidget* parent) : QComboBox(parent), opening_(std::move(opening)) {}
  void showPopup() override {
    // The handler is told before the list is shown, so entries it adds during the call are there
    // when the list opens.
    opening_();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> opening_;
};

// Entries of sorted lists go before the first entry that sorts after them, without regard to case.
template <typename TextAt>
int SortedPosition(int count, const QString& text, TextAt textAt) {
  // Relies on the entries already being in order. An equal entry does not stop the search, so a
  // new one goes after its equals: "b" put into "a", "B", "c" gets position 2.
  for (int i = 0; i < count; ++i) {
    if (textAt(i).compare(text, Qt::CaseInsensitive) > 0) return i;
  }
  return count;
}

// Tab enters a group of radio buttons at its checked button, the first when none is, as the old
// dialog manager did; Qt by itself enters at the first and then at the one last focused.
void TabToCheckedRadio(QButtonGroup* group) {
  const QList<QAbstractButton*> buttons = group->buttons();
  QAbstractButton* target = group->checkedButton();
  if (!target && !buttons.isEmpty()) target = buttons.first();
  for (QAbstractButton* button : buttons) {
    // Only the tab bit is changed, so the other buttons of the group can still take the focus by a
    // click. Exactly one button of a group that is not empty keeps the bit.
    const int policy = button->focusPolicy();
    button->setFocusPolicy(Qt::FocusPolicy(button == target ? policy | Qt::TabFocus : policy & ~Qt::TabFocus));
  }
}

QFont DialogFont(const DialogTemplate& dialog) {
  LogFont font;
  // Points become pixels at 96 to the inch: 9 points give 12, 8 points give 10.67 and so 11. The
  // minus sign follows the Windows convention, where a negative height means the height of the
  // characters and not of the line cell.
  font.height = static_cast<int16_t>(-MulDiv(dialog.fontPoints, 96, 72));
  font.weight = 400;
  font.faceName = dialog.fontFace;
  return ToQFont(font);
}

}  // namespace

ControlsLibrary ControlsLibrary::Bind(const Library* library) {
  ControlsLibrary bound;
  // Without a library both entry points stay empty, and the dialogs are built from plain Qt
  // widgets.
  if (!library) return bound;
  bound.create = reinterpret_cast<BwccCreateControlFn>(library->Symbol(BWCC_CREATE_CONTROL_ENTRY));
  bound.polish = reinterpret_cast<BwccPolishDialogFn>(library->Symbol(BWCC_POLISH_DIALOG_ENTRY));
  Dl_info where{};
  // Finds the file that holds the entry point and opens it once more. RTLD_NOLOAD loads nothing
  // new; it only adds a reference to what is already in memory, so the code stays mapped until the
  // last copy of keepLoaded is gone, even if the Library object is closed earlier.
  if (bound.create && dladdr(reinterpret_cast<void*>(bound.create), &where) && where.dli_fname) {
    if (void* handle = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
      bound.keepLoaded = std::shared_ptr<void>(handle, [](void* held) { dlclose(held); });
    }
  }
  return bound;
}

QtDialog::QtDialog(const DialogTemplate& dialog, DialogHandler& handler, const ControlsLibrary& controls,
                   QWidget* owner, QPoint ownerOrigin)
    : QDialog(owner), handler_(handler), library_(controls) {
  setWindowFlags(dialog.hasCaptionBar ? Qt::Dialog | FixedFrameHints() : Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle(QString::fromStdString(dialog.caption));
  setObjectName(QString::fromStdString(dialog.name));
  setFont(DialogFont(dialog));
  // The base units are measured from the dialog's font, so the font has to be set before this, and
  // nothing may call ToPixels earlier.
  base_ = DialogBaseUnits(font());
  const QPoint origin = dialog.screenRelative ? QPoint(0, 0) : ownerOrigin;
  const QRect place = ToPixels(dialog.x, dialog.y, dialog.width, dialog.height);
  setGeometry(QRect(origin + place.topLeft(), place.size()));
  setFixedSize(place.size());
  // A place from an old template may lie above the screen's top, the title bar out of reach.
  if (dialog.hasCaptionBar) {
    constexpr int kFrameEdge = 4;
    // The style's title bar height is only an estimate of the real frame, so two text lines are
    // taken where they are taller.
    KeepFrameOnScreens(*this, std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), 2 * fontMetrics().height()),
                       kFrameEdge);
  } else {
    KeepFrameOnScreens(*this, 0, 0);
  }
  // Runs before Build, so the dialog has its font, size and place at this point but no controls
  // yet.
  if (library_.polish) library_.polish(this);
  Build(dialog);
}

// The controls go before the library reference they need does.
QtDialog::~QtDialog() { qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly)); }

// Four horizontal units make one base width and eight vertical units one base height. Place and
// size are rounded separately, so neighbours may differ by a pixel: at a base width of 6, a
// control at 1 with width 1 runs from 2 to 4, while a control at 2 starts at 3.
QRect QtDialog::ToPixels(int x, int y, int width, int height) const {
  return {MulDiv(x, base_.width, 4), MulDiv(y, base_.height, 8), MulDiv(width, base_.width, 4),
          MulDiv(height, base_.height, 8)};
}

void QtDialog::Build(const DialogTemplate& dialog) {
  for (const ControlTemplate& control : dialog.controls) {
    QWidget* widget = Create(control);
    // The event filter reads the id back from this property to say which control got the focus,
    // and a drop-down list that carries it is given its own description for screen readers.
    // ListAdd reads "sorted" in the same way.
    widget->setProperty("controlId", control.id);
    widget->setProperty("sorted", (control.style & kStyleSorted) != 0);
    Place(widget, control);
    if (auto* label = qobject_cast<QLabel*>(widget); label && (control.style & kStylePathEllipsis)) {
      MakePathLabel(label);
    }
    // These kinds do not show their template text, so it serves as their name for a screen reader.
    // It takes precedence over a name from a label.
    if ((control.kind == ControlKind::ListBox || control.kind == ControlKind::ComboBox) && !control.text.empty()) {
      widget->setAccessibleName(QString::fromStdString(control.text));
    }
    if (control.style & kStyleOpenOnReturn) widget->setProperty("openOnReturn", true);
    Group(widget, control);
    Connect(widget, control);
    if (control.style & kStyleDisabled) widget->setEnabled(false);
    // Click focus would give a static a focus it never had, so widgets that take none are left
    // alone.
    if ((control.style & kStyleNoTabStop) && widget->focusPolicy() != Qt::NoFocus) {
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    // The geometry is stored before any text fitting. LineUpButtons starts from this place each
    // time, so fitting again and again does not let the buttons drift.
    controls_.push_back({control.id, control.kind, widget, widget->geometry()});
  }
  LinkLabels();
  // F1 is the help button's click, whether the dialog shows one or not.
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
          [this] { Send(kIdHelp, Notify::Clicked); });
  // Frames and shades lie beneath the controls they enclose, wherever the template lists them;
  // among themselves they keep the template's order, so a line listed after a panel lies on it.
  for (auto control = controls_.rbegin(); control != controls_.rend(); ++control) {
    // Each call puts the widget at the very bottom, so going backwards leaves the first one listed
    // deepest: with a panel listed before a line, the line is lowered first and the panel then
    // goes beneath it.
    if (IsShade(control->kind)) control->widget->lower();
  }
  FitTexts();
}

// No text is cut: a control grows within the dialog where its text needs more room than the
// template gives it.
void QtDialog::FitTexts() {
  // The buttons come last: lining them up sets their geometry anew from the template places and so
  // overrides what the single fits gave them.
  for (const Control& control : controls_) FitText(control);
  LineUpButtons();
}

// Buttons that line up in the template grow together, so that they still line up.
// A static with an "&" letter moves the focus to the next control that takes it; a static just
// before a field also names that field for a screen reader.
void QtDialog::LinkLabels() {
  for (size_t i = 0; i < controls_.size(); ++i) {
    auto* label = qobject_cast<QLabel*>(controls_[i].widget);
    if (!label || !IsStatic(controls_[i].kind)) continue;
    const bool mnemonic = LabelText(label).contains(QLatin1Char('&'));
    for (size_t next = i + 1; next < controls_.size(); ++next) {
      const ControlKind kind = controls_[next].kind;
      // The search goes past controls that take no focus and ends at the first that does. A static
      // "&Name" followed by an icon and an edit field is tied to the field; without the "&" it
      // would be tied only to a field listed directly after it.
      if (!TakesFocus(kind)) continue;
      if (mnemonic || (next == i + 1 && IsField(kind))) label->setBuddy(controls_[next].widget);
      // A list's reader takes no name from its label by itself.
      QWidget* field = controls_[next].widget;
      if (label->buddy() == field && kind == ControlKind::ListBox && field->accessibleName().isEmpty()) {
        field->setAccessibleName(LabelText(label).remove(QLatin1Char('&')));
      }
      break;
    }
  }
}

void QtDialog::LineUpButtons() {
  std::vector<ButtonSlot> buttons;
  std::vector<QWidget*> widgets;
  std::vector<QRect> others;
  for (const Control& control : controls_) {
    if (IsPushButton(control.kind)) {
      // Each button goes in with its template place and the width its text needs; the current
      // geometry plays no part. The result is read by index, so buttons and widgets must be filled
      // in step.
      buttons.push_back({control.templatePlace, TextRoom(control.widget).width()});
      widgets.push_back(control.widget);
    } else if (!IsShade(control.kind)) {
      others.push_back(control.templatePlace);
    }
  }
  const std::vector<QRect> places = LinedUpButtons(buttons, others, rect());
  for (size_t i = 0; i < widgets.size(); ++i) widgets[i]->setGeometry(places[i]);
}

void QtDialog::FitText(const Control& control) {
  control.widget->setGeometry(GrownToText(control.widget, GrowthOf(control.kind), rect()));
}

void QtDialog::FitText(QWidget* widget) {
  // A null widget, as ControlWidget returns for an unknown id, matches no control and changes
  // nothing. A push button takes the others with it, since a longer text in one may move or widen
  // its neighbours.
  for (const Control& control : controls_) {
    if (control.widget != widget) continue;
    FitText(control);
    if (IsPushButton(control.kind)) LineUpButtons();
  }
}

QWidget* QtDialog::Create(const ControlTemplate& control) {
  uint32_t style = 0;
  const char* cls = BwccClassOf(control.kind, style);
  // The library's control is preferred. A kind it has no class for, a library that is not bound
  // and a call that returns no widget all lead to the plain Qt control.
  if (cls && library_.create) {
    const std::string text = control.text;
    if (QWidget* widget = library_.create(cls, style, control.id, text.c_str(), this)) return widget;
  }
  return CreatePlain(control);
}

QWidget* QtDialog::CreatePlain(const ControlTemplate& control) {
  const QString text = QString::fromStdString(control.text);
  switch (control.kind) {
    case ControlKind::Static:
    case ControlKind::StaticCenter:
    case ControlKind::StaticRight: {
      auto* label = new QLabel(text, this);
      // Keeps Qt from guessing at the format, so a text with "<" in it is shown as it is and not
      // read as markup.
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(HorizontalAlignment(control.kind) | Qt::AlignTop);
      return label;
    }
    case ControlKind::Icon: {
      auto* icon = new QLabel(this);
      icon->setPixmap(QPixmap::fromImage(ProgramIcon()));
      return icon;
    }
    case ControlKind::PushButton:
    case ControlKind::DefaultButton: {
      auto* button = new QPushButton(text, this);
      button->setDefault(control.kind == ControlKind::DefaultButton);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, this);
    case ControlKind::RadioButton:
      return new QRadioButton(text, this);
    case ControlKind::Edit:
      return CreateEdit(control);
    case ControlKind::ListBox:
      return CreateList(control);
    case ControlKind::ComboBox:
      return CreateCombo(control);
    case ControlKind::GroupBox:
      return new QGroupBox(text, this);
    case ControlKind::ShadePanel:
    case ControlKind::ShadeFrame:
    case ControlKind::ShadeHLine:
    case ControlKind::ShadeVLine:
      break;
  }
  // Only the four shade kinds come this far; the plain sunken frame in the default branch is that
  // of ShadeFrame.
  auto* frame = new QFrame(this);
  switch (control.kind) {
    case ControlKind::ShadePanel:
      frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
      break;
    case ControlKind::ShadeHLine:
      frame->setFrameStyle(QFrame::HLine | QFrame::Sunken);
      break;
    case ControlKind::ShadeVLine:
      frame->setFrameStyle(QFrame::VLine | QFrame::Sunken);
      break;
    default:
      frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      break;
  }
  return frame;
}

QWidget* QtDialog::CreateEdit(const ControlTemplate& control) {
  auto* edit = new QLineEdit(QString::fromStdString(control.text), this);
  // A length of zero sets no limit of the dialog's own and leaves Qt's default in force.
  if (control.maxLength > 0) edit->setMaxLength(control.maxLength);
  if (control.style & kStyleNumber) {
    // The "*" also accepts the empty text, so the user can clear the field before typing a new
    // number.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
  }
  edit->setReadOnly(control.style & kStyleReadOnly);
  if (control.style & kStylePassword) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QWidget* QtDialog::CreateList(const ControlTemplate& control) {
  auto* list = new QListView(this);
  list->setModel(new ListBoxModel(list));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows of one height are laid out in one pass at once, so that the first paint shows them.
  list->setUniformItemSizes(true);
  list->setLayoutMode(QListView::SinglePass);
  list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  if (!(control.style & kStyleBorder)) list->setFrameShape(QFrame::NoFrame);
  list->setHorizontalScrollBarPolicy((control.style & kStyleHScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollBarPolicy((control.style & kStyleVScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // The default stop is eight base widths: at a base width of 7 pixels, 32 units make 56.
  list->setItemDelegate(
      new ListBoxDelegate((control.style & kStyleTabStops) != 0, MulDiv(kTabStopUnits, base_.width, 4), list));
  if (control.style & kStyleGreyFace) {
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, QColor(RedOf(kLightGrey), GreenOf(kLightGrey), BlueOf(kLightGrey)));
    // Dark text on the light grey, also where the colour scheme's text is light.
    for (auto group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, QPalette::Text, Qt::black);
    list->setPalette(palette);
  }
  return list;
}

QWidget* QtDialog::CreateCombo(const ControlTemplate& control) {
  // Copied out of the template, because the callback outlives the template entry it comes from.
  const int id = control.id;
  return new DropDownCombo([this, id] { Send(id, Notify::DropDown); }, this);
}

void QtDialog::Place(QWidget* widget, const ControlTemplate& control) {
  QRect rect = ToPixels(control.x, control.y, control.width, control.height);
  // An icon keeps its own size; a drop-down list's height in the template includes its list.
  if (control.kind == ControlKind::Icon) rect.setSize(widget->sizeHint());
  // Drop-down lists stand 13 units apart in the options dialog: a selection field of 12 units
  // keeps them apart at every font.
  if (control.kind == ControlKind::ComboBox) {
    // The smallest of three heights wins: at a base height of 16, 12 units make 24 pixels, so a
    // template height of 120 and a preferred height of 30 both give way to 24.
    rect.setHeight(std::min({rect.height(), widget->sizeHint().height(), MulDiv(kComboFieldUnits, base_.height, 8)}));
  }
  widget->setGeometry(rect);
}

// Radio buttons form a group from one that starts a group up to the next control that starts one.
void QtDialog::Group(QWidget* widget, const ControlTemplate& control) {
  // Any kind of control can end a group this way, not just a radio button; the next radio button
  // then opens a new one.
  if (control.style & kStyleGroupStart) radioGroup_ = nullptr;
  auto* radio = qobject_cast<QRadioButton*>(widget);
  if (!radio) return;
  if (!radioGroup_) {
    radioGroup_ = new QButtonGroup(this);
    radioGroup_->setExclusive(true);
  }
  // The group keeps one button checked; a reader finds a radio button only where it is also
  // auto-exclusive.
  radioGroup_->addButton(radio);
  // The member moves on to later groups while the dialog is built, so the callback must hold this
  // group's own pointer. The toggled signal also comes when SetCheck changes a button, which keeps
  // the tab entry right without a click.
  QButtonGroup* group = radioGroup_;
  TabToCheckedRadio(group);
  connect(radio, &QAbstractButton::toggled, this, [group] { TabToCheckedRadio(group); });
}

void QtDialog::Connect(QWidget* widget, const ControlTemplate& control) {
  const int id = control.id;
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    connect(button, &QAbstractButton::clicked, this, [this, id] { Send(id, Notify::Clicked); });
    // Buttons leave before the event filter is installed, so the handler hears their clicks but no
    // focus changes.
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    // Qt sends textEdited for the user's changes only, not for setText, so SetItemText does not
    // come back to the handler as an edit.
    connect(edit, &QLineEdit::textEdited, this, [this, id] { Send(id, Notify::EditChange); });
  } else if (auto* list = qobject_cast<QListView*>(widget)) {
    // Told once the row is both current and selected: a mouse press makes the row current before
    // it selects it, and a handler asked in between would read no selection.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, id, list] {
      if (quiet_) return;
      if (!list->selectionModel()->hasSelection() && list->currentIndex().isValid()) {
        // A list box keeps its line selected: Ctrl+click takes nothing away.
        ++quiet_;
        list->selectionModel()->select(list->currentIndex(), QItemSelectionModel::Select);
        --quiet_;
        return;
      }
      Send(id, Notify::SelChange);
    });
    connect(list, &QListView::doubleClicked, this, [this, id] { Send(id, Notify::DoubleClick); });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this, id] {
      if (!quiet_) Send(id, Notify::SelChange);
    });
  } else {
    // Statics, icons and frames report nothing, so they need no event filter either.
    return;
  }
  widget->installEventFilter(this);
}

bool QtDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->property("openOnReturn").toBool()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* list = qobject_cast<QListView*>(watched);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list && list->currentIndex().isValid()) {
      Send(watched->property("controlId").toInt(), Notify::DoubleClick);
      // The key ends here, so it does not go on to press the dialog's default button. With no
      // current row it is passed on as usual.
      return true;
    }
  }
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    const int id = watched->property("controlId").toInt();
    // The handler is told and the event still goes on, so the control itself gets its focus change
    // as well.
    Send(id, event->type() == QEvent::FocusIn ? Notify::SetFocus : Notify::KillFocus);
  }
  return QDialog::eventFilter(watched, event);
}

void QtDialog::Send(int id, Notify notify) {
  // Signals raised while the constructor builds the controls, or after Run has ended, do not reach
  // the handler.
  if (!active_) return;
  const bool handled = handler_.OnControl(*this, id, notify);
  // A handler keeps the dialog open by returning true for OK or Cancel, for instance when an entry
  // is not acceptable. Other ids never close it by themselves.
  if (!handled && notify == Notify::Clicked && (id == kIdOk || id == kIdCancel)) End(id);
}

// Works by the id alone: the dialog need not have a button with that id, and a disabled one does
// not stop the command.
void QtDialog::Command(int id) { Send(id, Notify::Clicked); }

// Escape and the close button are the cancel command, as the old dialogs had it.
void QtDialog::reject() {
  // Going through the command gives the handler its chance to refuse. When it does not handle the
  // cancel, Send calls End and the dialog closes with kIdCancel.
  if (active_) {
    Command(kIdCancel);
  } else {
    done(kIdCancel);
  }
}

int QtDialog::Run() {
  // Set before OnInit, so that a command given from within it already reaches the handler.
  active_ = true;
  handler_.OnInit(*this);
  // Fits once more, because SetItemText and ListAdd do not fit anything until running_ is set, and
  // OnInit may have changed many texts.
  FitTexts();
  // OnInit has already called End: the dialog is never shown and its result is returned directly.
  if (endPending_) {
    active_ = false;
    return pendingEnd_;
  }
  running_ = true;
  if (windowFlags().testFlag(Qt::WindowTitleHint)) UseFixedFrame(*this);
  if (windowTitle().isEmpty()) UseEmptyTitle(*this);
  EnteringNestedLoop();
  const int result = exec();
  running_ = false;
  active_ = false;
  return result;
}

void QtDialog::End(int result) {
  // Before the modal loop there is nothing to leave yet, so the result is only noted and Run picks
  // it up after OnInit.
  if (running_) {
    done(result);
    return;
  }
  endPending_ = true;
  pendingEnd_ = result;
}

// Where several controls share an id, the first in template order is meant. The callers pass the
// result through qobject_cast, which turns a null pointer into a null pointer, so an unknown id
// simply does nothing.
QWidget* QtDialog::ControlWidget(int id) const {
  for (const Control& control : controls_) {
    if (control.id == id) return control.widget;
  }
  return nullptr;
}

void QtDialog::SetItemText(int id, std::string_view text) {
  QWidget* widget = ControlWidget(id);
  const QString value = FromUtf8(text);
  // A count and not a flag, so that one quiet stretch can lie within another without ending it
  // early.
  ++quiet_;
  if (auto* label = qobject_cast<QLabel*>(widget)) SetLabelText(label, value);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setText(value);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(value);
  if (auto* group = qobject_cast<QGroupBox*>(widget)) group->setTitle(value);
  --quiet_;
  if (running_) FitText(widget);
}

// Also reads the chosen entry of a drop-down list, which SetItemText does not set; ListSelect does
// that. An unknown id gives an empty text.
std::string QtDialog::ItemText(int id) const {
  QWidget* widget = ControlWidget(id);
  QString value;
  if (auto* label = qobject_cast<QLabel*>(widget)) value = LabelText(label);
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) value = button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) value = edit->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) value = group->title();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) value = combo->currentText();
  return value.toStdString();
}

void QtDialog::SetCheck(int id, bool checked) {
  auto* button = qobject_cast<QAbstractButton*>(ControlWidget(id));
  if (!button) return;
  // A radio button of an exclusive group can be cleared too, as the old controls allowed.
  QButtonGroup* group = button->group();
  const bool exclusive = group && group->exclusive();
  const bool autoExclusive = button->autoExclusive();
  // Qt refuses to clear the checked button of an exclusive group, so the rule is lifted for the
  // change and restored below. Auto-exclusive is a second rule of the same kind on the button
  // itself and is put back to what it was.
  if (exclusive && !checked) group->setExclusive(false);
  if (!checked) button->setAutoExclusive(false);
  // Qt ignores setChecked on a button that is not checkable.
  button->setCheckable(true);
  button->setChecked(checked);
  button->setAutoExclusive(autoExclusive);
  if (exclusive && !checked) group->setExclusive(true);
}

bool QtDialog::IsChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(ControlWidget(id));
  return button && button->isChecked();
}

void QtDialog::EnableItem(int id, bool enabled) {
  if (QWidget* widget = ControlWidget(id)) widget->setEnabled(enabled);
}

bool QtDialog::IsItemEnabled(int id) const {
  QWidget* widget = ControlWidget(id);
  // Looks at the control and its parents up to the dialog, but not at the dialog's own state:
  // while the whole dialog is disabled, a control can still count as enabled.
  return widget && widget->isEnabledTo(this);
}

void QtDialog::FocusItem(int id) {
  if (QWidget* widget = ControlWidget(id)) widget->setFocus(Qt::OtherFocusReason);
}

namespace {

// The cast is unchecked and holds because CreateList gives each of its list views a ListBoxModel.
// Another model set on such a view would break it.
ListBoxModel* ModelOf(QListView* list) { return list ? static_cast<ListBoxModel*>(list->model()) : nullptr; }

}  // namespace

void QtDialog::ListClear(int id) {
  QWidget* widget = ControlWidget(id);
  ++quiet_;
  if (ListBoxModel* model = ModelOf(qobject_cast<QListView*>(widget))) model->Clear();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->clear();
  --quiet_;
}

int QtDialog::ListAdd(int id, std::string_view text) {
  QWidget* widget = ControlWidget(id);
  const QString value = FromUtf8(text);
  const bool sorted = widget && widget->property("sorted").toBool();
  int index = -1;
  // Putting the first entry into an empty drop-down list makes Qt select it, which would otherwise
  // reach the handler as a choice by the user.
  ++quiet_;
  if (ListBoxModel* model = ModelOf(qobject_cast<QListView*>(widget))) {
    index = sorted ? SortedPosition(model->Count(), value, [model](int i) { return model->Text(i); }) : model->Count();
    model->Insert(index, value);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    index =
        sorted ? SortedPosition(combo->count(), value, [combo](int i) { return combo->itemText(i); }) : combo->count();
    combo->insertItem(index, value);
  }
  --quiet_;
  if (running_) FitText(widget);
  // The position the entry got, which in a sorted list may be anywhere; -1 when the id is no list.
  return index;
}

int QtDialog::ListCount(int id) const {
  QWidget* widget = ControlWidget(id);
  if (ListBoxModel* model = ModelOf(qobject_cast<QListView*>(widget))) return model->Count();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->count();
  return 0;
}

std::string QtDialog::ListText(int id, int index) const {
  QWidget* widget = ControlWidget(id);
  // ListCount is 0 for an id that is no list, so every index is refused there.
  if (index < 0 || index >= ListCount(id)) return {};
  if (ListBoxModel* model = ModelOf(qobject_cast<QListView*>(widget))) return model->Text(index).toStdString();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->itemText(index).toStdString();
  return {};
}

int QtDialog::ListSelection(int id) const {
  QWidget* widget = ControlWidget(id);
  if (auto* list = qobject_cast<QListView*>(widget)) {
    const QModelIndex current = list->currentIndex();
    // The current row alone is not enough: a row can have the keyboard position without being
    // selected, and that counts as no selection.
    return current.isValid() && list->selectionModel()->isSelected(current) ? current.row() : -1;
  }
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentIndex();
  return -1;
}

void QtDialog::ListSelect(int id, int index) {
  QWidget* widget = ControlWidget(id);
  // Needed for more than silence: clearSelection below runs while the old row is still current,
  // and the callback in Connect would select that row again at once.
  ++quiet_;
  if (auto* list = qobject_cast<QListView*>(widget)) {
    if (index >= 0 && index < ModelOf(list)->Count()) {
      list->setCurrentIndex(list->model()->index(index, 0));
    } else {
      list->clearSelection();
      list->setCurrentIndex({});
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // An index out of range, such as -1, leaves the drop-down list without a choice, like the
    // branch above does for a list box.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
  --quiet_;
}

void QtDialog::ListSetLines(int id, std::shared_ptr<const ListLines> lines) {
  ++quiet_;
  if (ListBoxModel* model = ModelOf(qobject_cast<QListView*>(ControlWidget(id)))) model->SetLines(std::move(lines));
  --quiet_;
}

void QtDialog::ListSetTabStops(int id, const std::vector<int>& stops) {
  auto* list = qobject_cast<QListView*>(ControlWidget(id));
  auto* delegate = list ? dynamic_cast<ListBoxDelegate*>(list->itemDelegate()) : nullptr;
  if (!delegate) return;
  std::vector<int> pixels;
  // The stops come in dialog units and are stored in pixels: at a base width of 8, a stop at 40
  // lies at 80.
  for (const int stop : stops) pixels.push_back(MulDiv(stop, base_.width, 4));
  delegate->SetStops(std::move(pixels));
  // Stops do not enter the rows' size hints, so a repaint is enough.
  list->viewport()->update();
}

void QtDialog::ListSetHorizontalExtent(int id, int pixels) {
  auto* list = qobject_cast<QListView*>(ControlWidget(id));
  auto* delegate = list ? dynamic_cast<ListBoxDelegate*>(list->itemDelegate()) : nullptr;
  if (!delegate) return;
  delegate->SetExtent(pixels);
  // The extent is part of each row's size hint, so the rows must be laid out again before the
  // scroll bar knows the new width. Unlike the tab stops, the extent is already in pixels.
  list->doItemsLayout();
}

void QtDialog::SetItemFont(int id, const LogFont& font) {
  if (QWidget* widget = ControlWidget(id)) widget->setFont(ToQFont(font));
}

}  // namespace kl
