#pragma once
// The help engine on this platform: kostlupe.hlp is HTML with one named anchor "ctx<n>" per
// context number, shown in a main help window or in the smaller secondary window "secnd".
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/help.h"

class QEventLoop;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;
class QWidget;

namespace kl {

class HelpWindow;

class QtHelpViewer : public HelpEngine {
 public:
  // Shows a failure to the user; the default is a warning message box.
  using ErrorSink = std::function<void(const QString& caption, const QString& text)>;

  explicit QtHelpViewer(ErrorSink showError = {});
  ~QtHelpViewer() override;

  void ShowContext(const std::string& helpFile, int context) override;
  void ShowSearch(const std::string& helpFile) override;
  void Quit() override;

  // Handles events until every help window is closed, so help opened just before the
  // program ends (bwcc.dll missing) stays readable. Returns at once when none is open.
  void WaitUntilClosed();

  static QString AnchorOf(int context);

  // For tests and for the host: the windows (nullptr before the first topic and after Quit)
  // and what they show.
  QWidget* MainWindow() const;
  QWidget* SecondaryWindow() const;
  QTextBrowser* Browser(bool secondary) const;
  QString CurrentAnchor(bool secondary) const;
  bool IndexShown() const;
  QLineEdit* IndexFilter() const;
  QListWidget* IndexList() const;
  QPushButton* BackButton(bool secondary) const;

 private:
  HelpWindow* Window(bool secondary, bool create);
  std::optional<QString> Read(const QString& file) const;
  bool AnyWindowOpen() const;
  void EndWaitWhenClosed();

  ErrorSink showError;
  std::unique_ptr<HelpWindow> mainWindow;
  std::unique_ptr<HelpWindow> secondaryWindow;
  QEventLoop* waitLoop = nullptr;
};

}  // namespace kl
