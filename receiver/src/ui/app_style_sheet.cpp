#include "ui/app_style_sheet.h"

namespace ReceiverUi {

// Widgets are addressed by object name; state variants by dynamic properties, which their owners
// re-polish after a change. The self-painting widgets take only sizes and fonts from here.
// Qt adds the border to min/max sizes, so bordered widgets name their content size: the QR tile
// is 186 x 186, the title bar 76 px high and the floating icon a 56 px circle on screen.
const char* const kAppStyleSheet = R"css(
QWidget {
    color: #2E3744;
    font-family: "Microsoft YaHei";
    font-size: 16px;
    font-weight: 400;
}
QMainWindow, QDialog {
    background: transparent;
}
QFrame#mainSurface {
    background: #FFFFFF;
    border: 1px solid #DCE6EF;
    border-radius: 16px;
}
QFrame#titleBar {
    min-height: 75px;
    max-height: 75px;
    background: #FFFFFF;
    border: 0;
    border-bottom: 1px solid #DCE6EF;
    border-radius: 16px 16px 0 0;
}
QLabel#brandTitle {
    color: #111820;
    font-size: 24px;
    font-weight: 900;
}
QLabel#brandSubtitle, QLabel#mutedText {
    color: #6E7886;
    font-size: 15px;
}
QPushButton {
    min-height: 38px;
    padding: 0 18px;
    border: 1px solid #D8E1EA;
    border-radius: 10px;
    background: #FFFFFF;
    color: #2E3744;
    font-size: 16px;
}
QPushButton:hover {
    border-color: #2574E8;
    color: #2574E8;
    background: #F6F9FF;
}
QPushButton#settingsButton {
    min-height: 38px;
    padding: 0 20px;
    border: 1px solid #1D86C7;
    border-radius: 10px;
    background: #FFFFFF;
    color: #006CBC;
    font-size: 16px;
    font-weight: 700;
}
QPushButton#settingsButton:hover {
    border-color: #1478BE;
    background: #F1F9FF;
    color: #1478BE;
}
QPushButton#titleButton, QPushButton#closeButton {
    min-width: 32px;
    max-width: 32px;
    min-height: 32px;
    max-height: 32px;
    padding: 0;
    border: 0;
    border-radius: 6px;
    background: transparent;
    color: #707B8C;
}
QPushButton#titleButton:hover {
    background: #EEF3F8;
}
QPushButton#closeButton:hover {
    background: #E65353;
    color: #FFFFFF;
}
QFrame#receiverBody, QFrame#settingsBody, QWidget#settingsPage {
    background: #F9FAFD;
    border: 0;
}
QLabel#deviceName {
    color: #2C3542;
    font-size: 25px;
    font-weight: 400;
}
QFrame#connectCard {
    background: transparent;
    border: 0;
}
QFrame#codeArea {
    background: transparent;
    border: 0;
}
QLabel#codeCaption {
    color: #6E7886;
    font-size: 15px;
}
QLabel#castAddress {
    color: #0053AA;
    font-family: "Microsoft YaHei";
    font-size: 80px;
    font-weight: 400;
}
QFrame#qrArea {
    background: #F1F9FF;
    border: 0;
    border-top-right-radius: 18px;
    border-bottom-right-radius: 18px;
}
QFrame#qrTile {
    min-width: 184px;
    min-height: 184px;
    max-width: 184px;
    max-height: 184px;
    background: #FFFFFF;
    border: 1px solid #D2DAE2;
    border-radius: 13px;
}
QWidget#sectionGap {
    background: transparent;
}
QFrame#methodGuide {
    background: transparent;
    border: 0;
}
QFrame#infoStrip {
    background: #FFFFFF;
    border: 1px solid #DCE6EF;
    border-radius: 14px;
}
QWidget#protocolTabs {
    background: transparent;
}
QPushButton#methodButton {
    min-height: 44px;
    border: 0;
    border-radius: 10px;
    font-size: 17px;
    font-weight: 700;
}
QPushButton#methodButton[selected="true"] {
    border: 0;
    background: #FFFFFF;
    color: #0878C8;
}
QPushButton#methodButton[selected="false"] {
    border: 0;
    background: #EEF3F8;
    color: #111820;
}
QLabel#methodDescription {
    color: #4E5A68;
    font-size: 15px;
    padding: 4px 6px;
}
QLabel#infoName {
    color: #707B8C;
    font-size: 15px;
}
QLabel#infoValue {
    color: #111820;
    font-size: 17px;
    font-weight: 700;
}
QFrame#settingsNav {
    min-width: 182px;
    max-width: 182px;
    background: #FFFFFF;
    border: 0;
    border-right: 1px solid #E6EDF5;
}
QPushButton#navButton {
    min-height: 44px;
    padding: 0 16px;
    border: 0;
    border-radius: 12px;
    background: transparent;
    color: #2E3744;
    text-align: left;
    font-size: 16px;
}
QPushButton#navButton:checked {
    color: #FFFFFF;
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #149BFF, stop: 1 #0572E8);
    font-weight: 900;
}
QScrollArea#settingsScroll, QStackedWidget#settingsStack {
    background: #F9FAFD;
    border: 0;
}
QScrollBar:vertical {
    width: 8px;
    margin: 4px 2px 4px 0;
    background: transparent;
}
QScrollBar::handle:vertical {
    min-height: 36px;
    border-radius: 3px;
    background: #CCD5E1;
}
QScrollBar::handle:vertical:hover {
    background: #AEBBCB;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0;
    border: 0;
    background: transparent;
}
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical, QAbstractScrollArea::corner {
    background: transparent;
}
QLabel#pageTitle {
    color: #111820;
    font-size: 25px;
    font-weight: 700;
}
QFrame#settingRow, QFrame#aboutPanel {
    background: #FFFFFF;
    border: 1px solid #D8E1EA;
    border-radius: 12px;
}
QFrame#watermarkPanel {
    background: #FFFFFF;
    border: 1px solid #D8E1EA;
    border-radius: 12px;
}
QFrame#watermarkHeader {
    background: transparent;
    border: 0;
}
QFrame#watermarkDivider {
    background: #E6EDF5;
    border: 0;
}
QLabel#watermarkPanelTitle {
    color: #182230;
    font-size: 20px;
    font-weight: 700;
}
QLabel#watermarkSectionTitle {
    color: #182233;
    font-size: 17px;
    font-weight: 700;
}
QLabel#settingName {
    color: #182230;
    font-size: 18px;
    font-weight: 700;
}
QLabel#settingHint, QLabel#miniFieldLabel {
    color: #707B8C;
    font-size: 15px;
}
QFrame#opsActionRow {
    background: #FFFFFF;
    border: 1px solid #D8E1EA;
    border-radius: 12px;
}
QLabel#opsActionTitle {
    color: #182230;
    font-size: 18px;
    font-weight: 700;
}
QPushButton#opsActionButton {
    min-width: 96px;
    border: 1px solid #C9E0F3;
    border-radius: 10px;
    background: #F4F9FF;
    color: #0572E8;
    font-weight: 700;
}
QPushButton#opsActionButton:hover {
    border-color: #2574E8;
    background: #E8F1FF;
    color: #0064CB;
}
QFrame#opsUpdatePanel {
    background: #F5F9FE;
    border: 1px solid #C9E0F3;
    border-radius: 12px;
}
QLabel#opsUpdateTitle {
    color: #182230;
    font-size: 18px;
    font-weight: 700;
}
QLabel#opsUpdateHint {
    color: #5F7185;
    font-size: 15px;
}
QPushButton#opsUpdateButton {
    min-width: 96px;
    border: 0;
    border-radius: 10px;
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #149BFF, stop: 1 #0572E8);
    color: #FFFFFF;
    font-weight: 700;
}
QPushButton#opsUpdateButton:hover {
    background: #0064CB;
    color: #FFFFFF;
}
QFrame#segments {
    background: transparent;
    border: 0;
}
QPushButton#segmentButton {
    min-width: 108px;
    border: 1px solid #D8E1EA;
    border-radius: 10px;
    background: #FFFFFF;
    color: #2E3744;
}
QPushButton#segmentButton:checked {
    border-color: #0572E8;
    background: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #149BFF, stop: 1 #0572E8);
    color: #FFFFFF;
    font-weight: 900;
}
QLineEdit, QComboBox {
    min-height: 40px;
    padding: 0 12px;
    border: 1px solid #D8E1EA;
    border-radius: 9px;
    background: #FFFFFF;
    color: #2E3744;
    font-size: 16px;
}
QLineEdit:focus, QComboBox:focus {
    border-color: #2574E8;
}
QLineEdit#deviceNameInput {
    min-height: 42px;
    padding: 0 14px;
    border: 0;
    border-bottom: 1px solid #B8C7D7;
    border-radius: 0;
    background: transparent;
    color: #182230;
    font-size: 18px;
    font-weight: 500;
    selection-background-color: #2574E8;
    selection-color: #FFFFFF;
}
QLineEdit#deviceNameInput:hover {
    border-bottom: 1px solid #7F9DBC;
}
QLineEdit#deviceNameInput:focus {
    border-bottom: 1px solid #2574E8;
}
QFrame#floatingCard {
    background: #FFFFFF;
    border: 1px solid #D5E0F0;
    border-radius: 10px;
}
QFrame#floatingCard[disconnectPrompt="true"] {
    background: #F6F9FF;
    border-color: #2574E8;
}
QFrame#floatIcon {
    min-width: 54px;
    min-height: 54px;
    max-width: 54px;
    max-height: 54px;
    border: 1px solid #C8DBF7;
    border-radius: 28px;
    background: #E8F1FF;
}
QLabel#floatTitle {
    color: #111820;
    font-size: 13px;
    font-weight: 700;
}
QLabel#floatCaption {
    color: #707B8C;
    font-size: 12px;
}
)css";

}  // namespace ReceiverUi
