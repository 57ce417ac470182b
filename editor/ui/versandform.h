// The shipping and payment page "VersandForm": payment options (`shipping`), the
// shipping costs by quantity, weight and order value (`dis_amount`, `dis_weight`,
// `dis_price`), the flat charge and the order transmission (fields of `options`), and
// the IClear merchant id (the program setting IClearId).
#pragma once

#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbgrid.h"
#include "dbcontrols/ui/dbnavigator.h"
#include "editor/ui/pageform.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

class TDataModul;

class TVersandForm : public TPageForm {
 public:
  // The creation handler: opens the four tables of the page.
  explicit TVersandForm(TDataModul& dm, QWidget* parent = nullptr);
  ~TVersandForm() override;

  void FormShow() override;
  void FormHide() override;

  void AddPaymentOption();  // shipping
  void DeletePaymentOption();
  void AddAmountRow();  // dis_amount
  void DeleteAmountRow();
  void AddWeightRow();  // dis_weight
  void DeleteWeightRow();
  void AddPriceRow();  // dis_price
  void DeletePriceRow();

  QTabWidget* Tabs;
  TDBGrid* ShippingGrid;
  TDBGrid* AmountGrid;
  TDBGrid* WeightGrid;
  TDBGrid* PriceGrid;
  TDBNavigator* Navigators[4];
  QLineEdit* IClearIdEdit;  // IClear id
  TDBRadioGroup* Howtosend;
  TDBEdit* Skript;
  TDBNumberEdit* Dispatchprice_one;
  TDBNumberEdit* dispatchprice_two;
  TDBNumberEdit* Dispatchtax;
  TDBCheckBox* Dispatch;
  QLabel* DispatchOneLabel;
  QLabel* DispatchTwoLabel;

 private:
  QWidget* BuildGridTab(int menu, int append, int remove, void (TVersandForm::*appendFn)(),
                        void (TVersandForm::*removeFn)(), TTable& t, TDBGrid* grid, int nav, QWidget* extra = nullptr);
  QWidget* BuildOptional();

  TDataModul& dm_;
};
