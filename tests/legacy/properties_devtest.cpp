// The standard UVC controls of the opened node through the CAPTURE_PROPETIES numbers: values and
// their automatic modes, ranges, and numbers outside the enum.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <climits>
#include <memory>

#include "ControlTable.h"
#include "LegacyCameraFixture.h"

namespace {

// Each test opens the USB module's camera first, and NodeValue reads a control straight from the
// simulated board's /dev/video0 node, so the checks see what reached the node rather than what the
// library reports back.
class LegacyPropertiesTest : public LegacyCameraTest {
protected:
    void SetUp() override { OpenCamera(LegacyModule::UsbRez); }
    int32_t NodeValue(uint32_t id) { return m_board->ControlValue("/dev/video0", id); }
};

TEST_F(LegacyPropertiesTest, ValuesGoToTheirControlsWithTheirAutomaticModes) {
    ASSERT_EQ(LcSetPropertyValue(m_camera, CAPTURE_BRIGHTNESS, 10, 0), 0);
    EXPECT_EQ(NodeValue(V4L2_CID_BRIGHTNESS), 10);
    ASSERT_EQ(LcSetPropertyValue(m_camera, CAPTURE_CONTRAST, 40, 1), 0);
    // Contrast is written as 40 even with the automatic flag set to 1: the flag is ignored for
    // this property.
    EXPECT_EQ(NodeValue(V4L2_CID_CONTRAST), 40) << "the flag belongs to two properties only";

    // Manual exposure: the menu's 1, then the time.
    ASSERT_EQ(LcSetPropertyValue(m_camera, CAPTURE_EXPOSURE, 200, 0), 0);
    // On the exposure menu, 1 is the standard V4L2 manual mode, and only then is the absolute time
    // written.
    EXPECT_EQ(NodeValue(V4L2_CID_EXPOSURE_AUTO), 1);
    EXPECT_EQ(NodeValue(V4L2_CID_EXPOSURE_ABSOLUTE), 200);
    long value = 0;
    int autoFlag = -1;
    ASSERT_EQ(LcGetPropertyValue(m_camera, CAPTURE_EXPOSURE, value, autoFlag), 0);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(autoFlag, 0);
    // Automatic exposure: the menu's 0 and no time.
    ASSERT_EQ(LcSetPropertyValue(m_camera, CAPTURE_EXPOSURE, 300, 1), 0);
    // Automatic mode writes the menu's 0 and drops the 300, so the time keeps the 200 written
    // before.
    EXPECT_EQ(NodeValue(V4L2_CID_EXPOSURE_AUTO), 0);
    EXPECT_EQ(NodeValue(V4L2_CID_EXPOSURE_ABSOLUTE), 200);
    ASSERT_EQ(LcGetPropertyValue(m_camera, CAPTURE_EXPOSURE, value, autoFlag), 0);
    EXPECT_EQ(autoFlag, 1);

    ASSERT_EQ(LcSetPropertyValue(m_camera, CAPTURE_WHITEBALANCE, 5000, 0), 0);
    // White balance uses a boolean automatic control: 0 here, with the temperature written beside
    // it.
    EXPECT_EQ(NodeValue(V4L2_CID_AUTO_WHITE_BALANCE), 0);
    EXPECT_EQ(NodeValue(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
    ASSERT_EQ(LcSetPropertyValue(m_camera, CAPTURE_WHITEBALANCE, 6000, 1), 0);
    EXPECT_EQ(NodeValue(V4L2_CID_AUTO_WHITE_BALANCE), 1);
    ASSERT_EQ(
        legacy_api_internal::LcGetPropertyValue(m_camera, CAPTURE_WHITEBALANCE, value, autoFlag),
        0);
    // The automatic set wrote no temperature, so the value read back is still the 5000 from the
    // manual set.
    EXPECT_EQ(value, 5000);
    EXPECT_EQ(autoFlag, 1);

    // A control the node does not have.
    EXPECT_EQ(LcSetPropertyValue(m_camera, CAPTURE_FOCUS, 1, 0), -1);
    // The node has no focus or iris control, so both the set and the get fail with -1.
    EXPECT_EQ(LcGetPropertyValue(m_camera, CAPTURE_IRIS, value, autoFlag), -1);
}

TEST_F(LegacyPropertiesTest, NumbersOutsideTheEnumAreRefusedAndTouchNothing) {
    // A known brightness of 5 is set first, so the later read proves the loop changed nothing.
    ASSERT_EQ(LcSetPropertyValue(m_camera, CAPTURE_BRIGHTNESS, 5, 0), 0);
    // The log is cleared so that the call counts below cover only the refused calls.
    m_board->ClearLog("/dev/video0");
    LrLogCapture log;
    long value = 7;
    // Every out-parameter starts at the sentinel 7, so any write into it would show.
    long minimum = 7, maximum = 7, step = 7, defaultValue = 7, flag = 7;
    int autoFlag = 7;
    // The three numbers are just past the enum's end, negative, and the largest int.
    for (int number : {17, -1, INT_MAX}) {
        const auto property = static_cast<CAPTURE_PROPETIES>(number);
        EXPECT_EQ(LcSetPropertyValue(m_camera, property, 60, 0), -1);
        EXPECT_EQ(LcGetPropertyValue(m_camera, property, value, autoFlag), -1);
        EXPECT_EQ(
            LcGetPropertyRange(m_camera, property, minimum, maximum, step, defaultValue, flag), -1);
    }
    EXPECT_EQ(NodeValue(V4L2_CID_BRIGHTNESS), 5);
    EXPECT_EQ(m_board->CallCount("/dev/video0", VIDIOC_S_CTRL), 0u);
    EXPECT_EQ(m_board->CallCount("/dev/video0", VIDIOC_G_CTRL), 0u);
    EXPECT_EQ(value, 7);
    // "Invalid property: 17" is logged once by each of the three calls.
    EXPECT_EQ(log.Count("] Invalid property: 17"), 3) << log.Text();
}

TEST_F(LegacyPropertiesTest, RangesComeFromTheQueryAndADisabledControlIsNoRange) {
    long minimum = 0, maximum = 0, step = 0, defaultValue = 0, flag = -1;
    ASSERT_EQ(LcGetPropertyRange(m_camera, CAPTURE_WHITEBALANCE, minimum, maximum, step,
                                 defaultValue, flag),
              0);
    EXPECT_EQ(minimum, 2800);
    EXPECT_EQ(maximum, 6500);
    EXPECT_EQ(step, 10);
    EXPECT_EQ(defaultValue, 4600);
    // The flag is bit 3 of the id: 0x1A is 11010 in binary, so the flag is 1.
    EXPECT_EQ(flag, (V4L2_CID_WHITE_BALANCE_TEMPERATURE >> 3) & 1);

    // The node's controls replaced by a table whose brightness is disabled.
    auto controls = std::make_shared<sim::ControlTable>();
    // The new table holds brightness alone, so gain is missing from it.
    sim::ControlInfo brightness;
    brightness.id = V4L2_CID_BRIGHTNESS;
    brightness.name = "Brightness";
    brightness.minimum = -64;
    brightness.maximum = 64;
    brightness.flags = V4L2_CTRL_FLAG_DISABLED;
    controls->Add(brightness);
    m_board->SetControlModel("/dev/video0", controls);
    LrLogCapture log;
    // The sentinels show that a failed range query leaves its outputs untouched.
    minimum = maximum = step = defaultValue = flag = 99;
    EXPECT_EQ(LcGetPropertyRange(m_camera, CAPTURE_BRIGHTNESS, minimum, maximum, step, defaultValue,
                                 flag),
              -1);
    EXPECT_EQ(minimum, 99);
    EXPECT_TRUE(
        log.Contains("] Failed to get the range of control 0x00980900: the control is "
                     "disabled"))
        << log.Text();
    // Gain is absent from the replaced table, so its query fails and is logged at debug level.
    EXPECT_EQ(
        LcGetPropertyRange(m_camera, CAPTURE_GAIN, minimum, maximum, step, defaultValue, flag), -1);
    EXPECT_TRUE(log.Contains("[debug] [GetPropertyRange][")) << log.Text();
    EXPECT_TRUE(log.Contains("] GetPropertyRange VIDIOC_QUERYCTRL failed"));
}

// The range's flag is bit 3 of the control id read back: set in 0x0098091A (white-balance
// temperature), clear in 0x00980913 (gain) and 0x00980900 (brightness) whatever their other bits.
TEST_F(LegacyPropertiesTest, TheRangeFlagIsBitThreeOfTheControlId) {
    const struct {
        CAPTURE_PROPETIES property;
        long flag;
    } cases[] = {{CAPTURE_WHITEBALANCE, 1}, {CAPTURE_GAIN, 0}, {CAPTURE_BRIGHTNESS, 0}};
    for (const auto& c : cases) {
        // Each failure is labelled with the property's number.
        SCOPED_TRACE(static_cast<int>(c.property));
        long minimum = 0, maximum = 0, step = 0, defaultValue = 0, flag = -1;
        ASSERT_EQ(
            LcGetPropertyRange(m_camera, c.property, minimum, maximum, step, defaultValue, flag),
            0);
        EXPECT_EQ(flag, c.flag);
    }
}

}  // namespace
