// Record navigator: buttons that move, insert, delete, edit, post, cancel and refresh
// a dataset. Each instance shows its own set of buttons.
#pragma once

#include "database/dataset.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>

class QToolButton;

enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };

class TDBNavigator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kButtonCount = 10;
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSet(TTable* ds);
  TTable* DataSet() const;
  // The buttons shown, in their fixed order; all ten after creation.
  void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
  bool ButtonVisible(TNavigateBtn b) const;
  bool ButtonEnabled(TNavigateBtn b) const;
  QToolButton* Button(TNavigateBtn b) const { return buttons_[static_cast<int>(b)]; }
  // As a click on the button (also for a hidden or disabled one: the dataset decides).
  void BtnClick(TNavigateBtn b);

  // Asked before a stored record is deleted (a question naming it); false keeps the
  // record. Unset: a question that names no record.
  std::function<bool()> ConfirmDelete;
  // After every button's action.
  std::function<void(TNavigateBtn)> OnClick;

  // The new record's first field: "+" puts the focus there, so that what the user types
  // next goes into the new record (and not into the control that had the focus).
  void SetFirstField(QWidget* field) { firstField_ = field; }
  QWidget* FirstField() const { return firstField_; }

  // Recomputes which buttons are enabled (done on every dataset notification).
  void UpdateButtons();

 private:
  class Link;
  std::unique_ptr<Link> link_;
  std::array<QToolButton*, kButtonCount> buttons_{};
  std::array<bool, kButtonCount> visible_{};
  QPointer<QWidget> firstField_;
};

// Gives a record's first field the focus: an edit, or a grid on its current record in
// the first column that takes typing.
void FocusFirstField(QWidget* field);
