#pragma once

#include <QFrame>

#include <memory>

class QLineEdit;
class QPushButton;

namespace Ui {
class musteribilgileri;
}

namespace zelta::gui {

// The customer details panel of run mode "fatura": four fields and a large
// on-screen keyboard for touch screens that types into the field clicked
// last (the target, kept in the hidden box `nereye`).
class CustomerPanel : public QFrame
{
    Q_OBJECT

public:
    explicit CustomerPanel(QWidget *parent = nullptr);
    ~CustomerPanel() override;

    // The tax identification number field, which gets the focus on opening.
    QLineEdit *firstField() const;
    // The key of the keyboard with `index` (0 to 50).
    QPushButton *key(int index) const;

Q_SIGNALS:
    void closeRequested(); // the panel's KAPAT
    void pictureClicked(); // the product family's badge

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keyPressed(int index);
    QLineEdit *targetField() const;

    std::unique_ptr<Ui::musteribilgileri> ui;
};

} // namespace zelta::gui
