// The watermark colour picker: the five inputs kept in step, hex parsing and the hue of greys.
#include "ui/settings/watermark_color_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

using ReceiverUi::ColorField;
using ReceiverUi::HueBar;
using ReceiverUi::WatermarkColorPickerDialog;

class ColorPickerTest : public ::testing::Test {
 protected:
  QLineEdit* hex() { return dialog.findChild<QLineEdit*>(QStringLiteral("hexColorEdit")); }
  QSpinBox* channel(const char* letter) {
    return dialog.findChild<QSpinBox*>(QStringLiteral("colorChannel") + QLatin1String(letter));
  }
  ColorField* field() { return dialog.findChild<ColorField*>(); }
  HueBar* bar() { return dialog.findChild<HueBar*>(); }
  void type_hex(const QString& text) {
    hex()->setText(text);
    emit hex()->editingFinished();
  }
  QString name() const { return dialog.color().name().toUpper(); }

  WatermarkColorPickerDialog dialog{QColor(QStringLiteral("#FFFFFF"))};
};

TEST_F(ColorPickerTest, OpensOnWhiteWithTheRedHue) {
  EXPECT_EQ(name(), QStringLiteral("#FFFFFF"));
  EXPECT_EQ(hex()->text(), QStringLiteral("#FFFFFF"));
  EXPECT_EQ(field()->hue(), 0);
  EXPECT_EQ(field()->saturation(), 0);
  EXPECT_EQ(field()->value(), 255);
  EXPECT_EQ(bar()->hue(), 0);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("调色板"));
}

TEST_F(ColorPickerTest, HexTextTable) {
  const struct {
    const char* typed;
    const char* shown;  // the colour afterwards, and the text shown back
  } cases[] = {
      // Blanks and a missing "#" are accepted. #ABC123 is held as hue 68 degrees, which
      // shows back as #ACC123 (the whole-degree HSV form, as with 255, 1, 0).
      {" abc123", "#ACC123"}, {"0572e8 ", "#0572E8"}, {"#FFFFFF", "#FFFFFF"},
      {"#0572e8", "#0572E8"}, {"#abc", "#0572E8"},  // three digits: refused, the current colour comes back
      {"red", "#0572E8"},                           // colour names get a "#" in front and are refused
      {"#GGGGGG", "#0572E8"}, {"", "#0572E8"},
  };
  for (const auto& c : cases) {
    type_hex(QString::fromLatin1(c.typed));
    EXPECT_EQ(name(), QString::fromLatin1(c.shown)) << c.typed;
    EXPECT_EQ(hex()->text(), QString::fromLatin1(c.shown)) << c.typed;
  }
}

TEST_F(ColorPickerTest, GreysKeepTheLastHue) {
  dialog.set_color(QColor(0, 200, 0));
  ASSERT_EQ(field()->hue(), 120);
  for (const char* grey : {"#808080", "#FFFFFF", "#000000"}) {
    type_hex(QString::fromLatin1(grey));
    EXPECT_EQ(name(), QString::fromLatin1(grey));
    EXPECT_EQ(field()->hue(), 120) << grey;
    EXPECT_EQ(bar()->hue(), 120) << grey;
  }
  // A saturation pick on the grey field colours it in the kept hue.
  field()->on_picked(255, 255);
  EXPECT_EQ(name(), QStringLiteral("#00FF00"));
}

TEST_F(ColorPickerTest, ChannelValuesComeBackThroughTheHsvForm) {
  channel("R")->setValue(255);
  channel("G")->setValue(1);
  channel("B")->setValue(0);
  EXPECT_EQ(name(), QStringLiteral("#FF0000"));
  EXPECT_EQ(channel("R")->value(), 255);
  EXPECT_EQ(channel("G")->value(), 0);
  EXPECT_EQ(channel("B")->value(), 0);
}

TEST_F(ColorPickerTest, RefreshNeverFeedsBackIntoTheColour) {
  // Refreshing writes red, green and blue one box at a time; were those writes taken as
  // input, the half-written boxes would change the colour on the way.
  for (const char* colour : {"#172033", "#D97706", "#7C3AED", "#2E9B65"}) {
    const QColor asked(QString::fromLatin1(colour));
    // The colour is held as whole-degree hue with 8-bit saturation and value.
    const QString held =
        QColor::fromHsv(asked.hsvHue(), asked.hsvSaturation(), asked.value()).name().toUpper();
    dialog.set_color(asked);
    EXPECT_EQ(name(), held) << colour;
    dialog.refresh_controls();
    EXPECT_EQ(name(), held) << colour;
    EXPECT_EQ(hex()->text(), held) << colour;
  }
}

TEST_F(ColorPickerTest, PickingSurfacesClampToTheirEdges) {
  dialog.resize(dialog.sizeHint());
  dialog.show();
  QApplication::processEvents();
  QTest::mousePress(bar(), Qt::LeftButton, Qt::NoModifier, QPoint(10, -50));
  EXPECT_EQ(bar()->hue(), 0);
  QTest::mousePress(bar(), Qt::LeftButton, Qt::NoModifier, QPoint(10, bar()->height() + 50));
  EXPECT_EQ(bar()->hue(), 359);
  QTest::mousePress(field(), Qt::LeftButton, Qt::NoModifier, QPoint(field()->width() + 40, -40));
  EXPECT_EQ(field()->saturation(), 255);
  EXPECT_EQ(field()->value(), 255);
  EXPECT_EQ(dialog.color().hsvSaturation(), 255);
  EXPECT_EQ(dialog.color().value(), 255);
}

TEST_F(ColorPickerTest, PresetsAndButtons) {
  const auto presets = dialog.findChildren<QToolButton*>();
  ASSERT_EQ(presets.size(), 7);
  EXPECT_EQ(presets[2]->toolTip(), QStringLiteral("#0572E8"));
  presets[2]->click();
  EXPECT_EQ(name(), QStringLiteral("#0572E8"));
  auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("colorPickerApply"));
  ASSERT_NE(apply, nullptr);
  EXPECT_TRUE(apply->isDefault());
  QTimer::singleShot(0, apply, &QPushButton::click);
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  QTimer::singleShot(0, dialog.findChild<QPushButton*>(QStringLiteral("colorPickerCancel")),
                     &QPushButton::click);
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(ColorPicker, InvalidInitialColourStartsOnWhite) {
  WatermarkColorPickerDialog dialog{QColor()};
  EXPECT_EQ(dialog.color().name().toUpper(), QStringLiteral("#FFFFFF"));
  dialog.set_color(QColor());
  EXPECT_EQ(dialog.color().name().toUpper(), QStringLiteral("#FFFFFF"));
}

}  // namespace
