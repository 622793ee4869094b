// The emulated board: one umockdev testbed holding the devices of a `board::Board` description,
// with every node's ioctls answered from an in-memory model.
//
//   board::Board desc = board::TiBoard();                 // a preset (BoardPresets.h)
//   desc.usbCameras.push_back(board::UvcCamera(0x1209, 0x4c01, "Lentara UVC A", "SN01", "2.3", 4));
//   board::EmulatedBoard emulated(desc);                  // one per fixture
//   emulated.FailRequest("/dev/video4", VIDIOC_ENUM_FMT, EIO, 2);  // only the 2nd call
//   emulated.StopAnswering("/dev/media0", ENODEV);        // every later ioctl fails
//   EXPECT_EQ(emulated.CallCount("/dev/video4", VIDIOC_QUERYCAP), 2u);
//
// The program must run under umockdev-wrapper (the *_devtest.cpp targets do). Nodes are named by
// their /dev path; take it from the description of what the device is rather than spelling a
// number: board::DevicePath(*desc.FindSubdev("zems 2-0048")). Every public member may be called
// from the test's thread while the code under test issues ioctls: the state the ioctl worker thread
// reads is locked. Models plugged in are called without the board's lock held, on umockdev's worker
// thread.
//
// Answered requests, by node kind (anything else fails with ENOTTY):
//   video:  VIDIOC_QUERYCAP, ENUM_FMT, ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS, G_CTRL, S_CTRL,
//           QUERYCTRL (also with V4L2_CTRL_FLAG_NEXT_CTRL), UVCIOC_CTRL_QUERY, and
//           MEDIA_IOC_DEVICE_INFO on nodes described with `mediaInfoOnly` (QUERYCAP is ENOTTY
//           there)
//   media:  MEDIA_IOC_DEVICE_INFO, G_TOPOLOGY, SETUP_LINK
//   subdev: VIDIOC_SUBDEV_G_FMT, S_FMT, G_ROUTING (in the sub-device's form), ENUM_MBUS_CODE,
//   ENUM_FRAME_SIZE,
//           ENUM_FRAME_INTERVAL, G_CTRL, S_CTRL, QUERYCTRL
//   i2c:    I2C_RDWR (answers the message count, as the kernel), I2C_RETRIES, I2C_TIMEOUT,
//           I2C_SLAVE, I2C_SLAVE_FORCE, I2C_TENBIT, I2C_FUNCS
//   usb device nodes (/dev/bus/usb/BBB/DDD): none.
#pragma once

#include <linux/v4l2-subdev.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BoardDescription.h"
#include "DeviceHooks.h"

namespace board {

// One request a node received, in arrival order.
struct IoctlRecord {
    unsigned long request = 0;
    int error = 0;  // errno the call failed with; 0 when it succeeded
};

// What was set on an I2C adapter with the plain ioctls.
struct I2cSettings {
    unsigned long retries = 0;
    unsigned long timeout = 0;  // in units of 10 ms
    long slaveAddress = -1;     // last I2C_SLAVE or I2C_SLAVE_FORCE; -1 when never set
    bool tenBit = false;
    std::vector<unsigned long> log;  // I2C_RETRIES / I2C_TIMEOUT / I2C_SLAVE... in order
};

// The name of a request the board knows ("VIDIOC_QUERYCAP"), or its number in hex.
std::string RequestName(unsigned long request);

class EmulatedBoard {
public:
    // An empty testbed; add devices with Add.
    EmulatedBoard();
    explicit EmulatedBoard(const Board& description);
    ~EmulatedBoard();
    EmulatedBoard(const EmulatedBoard&) = delete;
    EmulatedBoard& operator=(const EmulatedBoard&) = delete;

    // Adds the devices of `description`. Throws std::invalid_argument when a node path or a sysfs
    // path is already taken (each sysfs path exists once per testbed), or when a media link names
    // an entity or pad the graph does not have.
    void Add(const Board& description);

    // The testbed's root folder (its sys/ and dev/ hold what the code under test sees).
    std::string RootDir() const;
    // The sysfs path (/sys/devices/...) of a node, for example to check what udev reports.
    std::string SysfsPath(const std::string& node) const;
    // The /dev nodes the board answers on, in the order they were added.
    std::vector<std::string> Nodes() const;

    // Takes the USB device on `port` ("2", "2.3") of `bus` off the bus and plugs it in again, as a
    // device that restarts into new firmware does: the same sysfs place and port, a new address
    // (`devnum`, 0: the next free one on the bus) and so a new /dev/bus/usb node, which is
    // returned. The testbed announces the removal and the addition as uevents. Throws
    // std::invalid_argument when no USB device sits there, or when it has video nodes.
    std::string ReplugUsbDevice(int bus, const std::string& port, int devnum = 0);
    // The same, the device coming back on `newPort` of bus `newBus`, as a restarted device that
    // enumerates at another speed does: a USB 3 port's USB 2 peer is another bus of the same host
    // controller, and the other way round. The bus and the hubs on the way are added when the
    // board has none there yet.
    std::string MoveUsbDevice(int bus, const std::string& port, int newBus,
                              const std::string& newPort, int devnum = 0);

    // Models. A model set here replaces the one of the description (nullptr removes it).
    void SetControlModel(const std::string& node, std::shared_ptr<ControlModel> model);
    void SetExtensionUnitModel(const std::string& node, std::shared_ptr<ExtensionUnitModel> model);
    void SetI2cBusModel(const std::string& node, std::shared_ptr<I2cBusModel> model);

    // Failure injection. FailRequest makes `request` on `node` fail with `error`: every call when
    // `onlyCall` is 0, otherwise only the onlyCall-th call of that request from now on (1 is the
    // next one). Several rules may be armed; the first that applies wins.
    void FailRequest(const std::string& node, unsigned long request, int error,
                     unsigned onlyCall = 0);
    // After `afterCalls` more ioctls (of any kind) the node fails every ioctl with `error`, as a
    // device that went away. Opening it still works.
    void StopAnswering(const std::string& node, int error = ENODEV, unsigned afterCalls = 0);
    // Makes the node answer every index of the enumeration `request` past the end of its table
    // with the table's last entry, as a driver that never ends the list: VIDIOC_ENUM_FMT,
    // ENUM_FRAMESIZES, ENUM_FRAMEINTERVALS (discrete intervals), VIDIOC_SUBDEV_ENUM_MBUS_CODE,
    // ENUM_FRAME_SIZE and ENUM_FRAME_INTERVAL. An empty table still ends at once.
    void AnswerEndlessly(const std::string& node, unsigned long request);
    // Makes a sub-device's routing answers report `count` routes whatever its table holds (the
    // array is filled with the table's routes only), as a driver whose count is corrupt.
    void ReportRouteCount(const std::string& node, uint32_t count);
    // The same for a media node's topology: every array's count is answered as `count`.
    void ReportTopologyRecords(const std::string& mediaNode, uint32_t count);
    // Removes every rule of FailRequest, StopAnswering, AnswerEndlessly, ReportRouteCount and
    // ReportTopologyRecords on the node.
    void ClearFaults(const std::string& node);

    // The requests the node received, failed ones included.
    std::vector<IoctlRecord> Log(const std::string& node) const;
    std::size_t CallCount(const std::string& node, unsigned long request) const;
    void ClearLog(const std::string& node);

    // State the code under test may have changed.
    // Flags of the data link between the two entity pads of a media node; throws when absent.
    uint32_t LinkFlags(const std::string& mediaNode, const std::string& source, uint32_t sourcePad,
                       const std::string& sink, uint32_t sinkPad) const;
    // Current value of a control of the node's plain table; throws when absent.
    int32_t ControlValue(const std::string& node, uint32_t id) const;
    // A sub-device pad format as G_FMT would answer it; false when none is set.
    bool SubdevFormat(const std::string& node, uint32_t pad, uint32_t stream, uint32_t which,
                      v4l2_mbus_framefmt& format) const;
    I2cSettings I2c(const std::string& node) const;

    // Replaces the routing table of a sub-device (an empty optional removes routing support).
    void SetRoutes(const std::string& node, std::optional<std::vector<SubdevRoute>> routes);
    // Chooses the form of the routing call the sub-device takes.
    void SetRoutingForm(const std::string& node, RoutingForm form);
    // Replaces the topology versions a media node answers with from its next G_TOPOLOGY on.
    void SetTopologyVersions(const std::string& mediaNode, std::vector<uint64_t> versions);

    struct State;  // defined in BoardState.h, used by the ioctl handlers

private:
    std::unique_ptr<State> state_;
};

}  // namespace board
