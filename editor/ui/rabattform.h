// The discount page "RabattForm" (order discounts by quantity, weight and order value)
// and the terms page "AGBForm" (the shop's terms and conditions, options.Policy).
#pragma once

#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbgrid.h"
#include "dbcontrols/ui/dbnavigator.h"
#include "editor/ui/pageform.h"

#include <QLabel>
#include <QTabWidget>

class TDataModul;

class TRabattForm : public TPageForm {
 public:
  // The creation handler: opens the three discount tables.
  explicit TRabattForm(TDataModul& dm, QWidget* parent = nullptr);

  void FormHide() override;

  void AddAmountRow();  // am_discount
  void DeleteAmountRow();
  void AddWeightRow();  // we_discount
  void DeleteWeightRow();
  void AddPriceRow();  // pr_discount
  void DeletePriceRow();

  QTabWidget* Tabs;
  TDBGrid* AmountGrid;
  TDBGrid* WeightGrid;
  TDBGrid* PriceGrid;
  TDBNavigator* Navigators[3];

 private:
  TDataModul& dm_;
};

class TAGBForm : public TPageForm {
 public:
  explicit TAGBForm(TDataModul& dm, QWidget* parent = nullptr);

  void FormHide() override;

  // The memo toolbar.
  void LoadClicked();
  void SaveClicked();
  void ClearClicked();

  TDBMemo* PolicyMemo;
  QLabel* Position;  // the cursor's line and column

 private:
  void ShowPosition();
  TDataModul& dm_;
};
