// The integration console Zelta_POS_Paycell.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("ZOROZUVA PAYCELL ENTEGRSYON"));
    window.setWindowTitle(QStringLiteral("ZOROZUVA PAYCELL ENTEGRSYON"));
    window.resize(1204, 639);
    window.show();
    return app.exec();
}
