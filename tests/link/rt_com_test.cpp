/*
 * Exercises RTCom, which resolves a device path or port number, opens the port and runs a config
 * download, a config upload or a trend upload against a FakeDevice on a FakePort with a virtual
 * clock. An operation opens the port, may first query status to pick a DeviceType by its type
 * code, runs the exchange and closes the port again, so most tests check both the result code and
 * that the port ends closed. The tests also pin the device-type table, how port failures are
 * reported, the cancel and insist flags, retry timing, and the progress and silence callbacks.
 */
#include "link/rt_com.hpp"

#include <gtest/gtest.h>

#include "support/fake_port.hpp"

namespace krt::link {
namespace {

using test::B;
using test::FakeDevice;
using test::FakePort;
using test::Hex;

using Requests = std::vector<std::string>;

// Fills n bytes with i*13+seed truncated to a byte, e.g. Pattern(3, 5) is {5, 18, 31}, so a
// dropped or shifted byte usually shows up in a comparison.
Bytes Pattern(std::size_t n, std::uint8_t seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return b;
}

// A port, a device on it and an RTCom that uses it.
struct Rig {
  // port is declared first because device and com are both built with a reference to it, and
  // members are constructed in declaration order.
  FakePort port;
  FakeDevice device{port};
  // The resolver is left empty; the constructor sets device_path, so no port number has to be
  // resolved, and PortFailures clears the path to reach the not-present case.
  RTCom com{port, {}};
  Rig() { com.device_path = "/dev/ttyFAKE0"; }
};

// All ten known codes must be found with download_accepted set, and in this table only 10 and 11
// lack short_trend. The second loop probes a neighbour on each side of the known codes plus the
// edges of the range, and none of them may match.
TEST(DeviceTypes, Table) {
  struct Case {
    int code;
    int model_index;
    bool short_trend;
  } const known[] = {
      {10, 0, false}, {11, 2, false}, {20, 1, true},  {21, 3, true},  {40, 9, true},
      {41, 11, true}, {120, 4, true}, {170, 5, true}, {180, 7, true}, {220, 6, true},
  };
  for (const Case& c : known) {
    SCOPED_TRACE(c.code);
    const DeviceType* t = FindDeviceType(c.code);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type_code, c.code);
    EXPECT_EQ(t->model_index, c.model_index);
    EXPECT_TRUE(t->download_accepted);
    EXPECT_EQ(t->short_trend, c.short_trend);
  }
  for (int code : {-1, 0, 9, 12, 19, 22, 30, 39, 42, 119, 121, 171, 181, 219, 221, 255, 256}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(FindDeviceType(code), nullptr);
  }
}

// An RTCom can be built with a resolver in hand without touching the port; it is opened only
// inside an operation.
TEST(RTCom, ConstructingOpensNoPort) {
  FakePort port;
  RTCom com(port, [](int) { return std::string("/dev/ttyS0"); });
  EXPECT_EQ(port.open_calls, 0);
  EXPECT_FALSE(port.IsOpen());
}

// Known type codes lead to the status query, the 'P' request and a second status query for the
// verdict; unknown codes end after the first query with kComFailed. In every row errorCode stays
// -1 and the port is closed afterwards.
TEST(RTCom, WriteConfigByTypeCode) {
  struct Case {
    int type_code;
    int result;
    Requests requests;
  } const cases[] = {
      {10, kComOk, {"S", "P CONFIG", "S"}},
      {11, kComOk, {"S", "P CONFIG", "S"}},
      {20, kComOk, {"S", "P CONFIG", "S"}},
      {21, kComOk, {"S", "P CONFIG", "S"}},
      {40, kComOk, {"S", "P CONFIG", "S"}},
      {41, kComOk, {"S", "P CONFIG", "S"}},
      {120, kComOk, {"S", "P CONFIG", "S"}},
      {170, kComOk, {"S", "P CONFIG", "S"}},
      {180, kComOk, {"S", "P CONFIG", "S"}},
      {220, kComOk, {"S", "P CONFIG", "S"}},
      {30, kComFailed, {"S"}},
      {0, kComFailed, {"S"}},
      {9, kComFailed, {"S"}},
      {221, kComFailed, {"S"}},
      {255, kComFailed, {"S"}},
  };
  const Bytes image = Pattern(2048);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_code);
    Rig rig;
    rig.device.type_code = c.type_code;
    int errorCode = -1;
    EXPECT_EQ(rig.com.WriteConfig(image, 2048, &errorCode), c.result);
    EXPECT_EQ(rig.device.requests, c.requests);
    EXPECT_EQ(errorCode, -1);
    if (c.result == kComOk) {
      EXPECT_EQ(rig.device.downloaded, image);
    }
    EXPECT_FALSE(rig.port.IsOpen());
  }
}

// Only the first size bytes reach the device, here 1024 of a 2048-byte buffer, and a null
// errorCode pointer is accepted.
TEST(RTCom, WriteConfigSendsOnlySizeBytes) {
  Rig rig;
  const Bytes image = Pattern(2048);
  EXPECT_EQ(rig.com.WriteConfig(image, 1024, nullptr), kComOk);
  EXPECT_EQ(rig.device.downloaded, Bytes(image.begin(), image.begin() + 1024));
}

// The status query after the download carries the device's error: any nonzero value gives
// kComDeviceError and is copied to errorCode only when a pointer is passed, while 0 gives kComOk
// and leaves errorCode at -1.
TEST(RTCom, WriteConfigDeviceError) {
  struct Case {
    const char* name;
    int device_error;
    bool with_error_code;
    int result;
    int error_code;
  } const cases[] = {
      {"error 7 reported", 7, true, kComDeviceError, 7},
      {"error 7 without a place for it", 7, false, kComDeviceError, -1},
      {"error 255", 255, true, kComDeviceError, 255},
      {"no error", 0, true, kComOk, -1},
  };
  const Bytes image = Pattern(2048);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.device.error_after_download = c.device_error;
    int errorCode = -1;
    EXPECT_EQ(rig.com.WriteConfig(image, 2048, c.with_error_code ? &errorCode : nullptr), c.result);
    EXPECT_EQ(errorCode, c.error_code);
    // The image went over completely before the verdict.
    EXPECT_EQ(rig.device.downloaded, image);
    EXPECT_EQ(rig.device.requests, (Requests{"S", "P CONFIG", "S"}));
  }
}

// Types without short_trend (10, 11) and unknown codes (30, 0) give kComNoTrend after the status
// query alone and leave modelIndex at -1; the others upload the 13034-byte trend and report their
// model_index from the table. On any result but kComOk the caller's buffer keeps {1, 2, 3}.
TEST(RTCom, ReadTrendByTypeCode) {
  struct Case {
    int type_code;
    int result;
    int model_index;  // -1: left alone
    Requests requests;
  } const cases[] = {
      {10, kComNoTrend, -1, {"S"}},       {11, kComNoTrend, -1, {"S"}},       {30, kComNoTrend, -1, {"S"}},
      {0, kComNoTrend, -1, {"S"}},        {20, kComOk, 1, {"S", "G TREND"}},  {21, kComOk, 3, {"S", "G TREND"}},
      {40, kComOk, 9, {"S", "G TREND"}},  {41, kComOk, 11, {"S", "G TREND"}}, {120, kComOk, 4, {"S", "G TREND"}},
      {170, kComOk, 5, {"S", "G TREND"}}, {180, kComOk, 7, {"S", "G TREND"}}, {220, kComOk, 6, {"S", "G TREND"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_code);
    Rig rig;
    rig.device.type_code = c.type_code;
    rig.device.trend = Pattern(13034, 5);
    Bytes trend = {1, 2, 3};
    int modelIndex = -1;
    EXPECT_EQ(rig.com.ReadTrend(trend, &modelIndex), c.result);
    EXPECT_EQ(modelIndex, c.model_index);
    EXPECT_EQ(rig.device.requests, c.requests);
    EXPECT_EQ(trend, c.result == kComOk ? rig.device.trend : Bytes({1, 2, 3}));
    EXPECT_FALSE(rig.port.IsOpen());
  }
}

// Type 180 has model_index 7, and it is reported even when the upload itself then fails, while
// trend keeps its old contents and the port is closed.
TEST(RTCom, ReadTrendSetsModelIndexBeforeAFailedUpload) {
  struct Case {
    const char* name;
    bool error_frame;
    bool vanish;
  } const cases[] = {
      {"error frame instead of the record", true, false},
      {"device gone during the upload", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.device.type_code = 180;
    rig.device.trend = Pattern(13034);
    rig.device.error_frame = c.error_frame;
    if (c.vanish) rig.port.VanishAfterWrites(6);  // status: 4 writes; 'G' request, ENQ
    Bytes trend = {9};
    int modelIndex = -1;
    EXPECT_EQ(rig.com.ReadTrend(trend, &modelIndex), kComFailed);
    EXPECT_EQ(modelIndex, 7);
    EXPECT_EQ(trend, Bytes{9});
    EXPECT_FALSE(rig.port.IsOpen());
  }
}

// ReadConfig goes straight to the 'G' request, so type code 30, which FindDeviceType does not
// know, does not stop it; the port is opened on device_path at 57600 baud.
TEST(RTCom, ReadConfigSendsNoStatusQuery) {
  Rig rig;
  rig.device.type_code = 30;  // not looked at
  rig.device.config = Pattern(2048, 1);
  Bytes image;
  EXPECT_EQ(rig.com.ReadConfig(image), kComOk);
  EXPECT_EQ(image, rig.device.config);
  EXPECT_EQ(rig.device.requests, (Requests{"G CONFIG"}));
  ASSERT_FALSE(rig.port.Writes().empty());
  EXPECT_EQ(Hex(rig.port.Writes()[0].bytes), "02 00 FF 47 00 06 43 4F 4E 46 49 47 03 10 A9");
  EXPECT_EQ(rig.port.opened_device, "/dev/ttyFAKE0");
  EXPECT_EQ(rig.port.opened_baud, 57600);
}

// Each row runs all three operations on one fake device and gives the result expected of each. A
// 2-byte status reply fails the two operations that query status while 3 bytes are enough, and
// ReadConfig, which sends no status query, is not affected. Buffers keep their contents on
// failure.
TEST(RTCom, EmptyOrShortRepliesAreFailures) {
  struct Case {
    const char* name;
    std::function<void(FakeDevice&)> setup;
    int read_config;
    int write_config;
    int read_trend;
  } const cases[] = {
      {"upload of 0 bytes",
       [](FakeDevice& d) {
         d.config.clear();
         d.trend.clear();
       },
       kComFailed, kComOk, kComFailed},
      {"error frame", [](FakeDevice& d) { d.error_frame = true; }, kComFailed, kComOk, kComFailed},
      {"status of 2 bytes", [](FakeDevice& d) { d.status_length = 2; }, kComOk, kComFailed, kComFailed},
      {"status of 3 bytes", [](FakeDevice& d) { d.status_length = 3; }, kComOk, kComOk, kComOk},
      {"silent device", [](FakeDevice& d) { d.silent = true; }, kComFailed, kComFailed, kComFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.device.config = Pattern(2048);
    rig.device.trend = Pattern(13034);
    c.setup(rig.device);
    Bytes image = {7};
    EXPECT_EQ(rig.com.ReadConfig(image), c.read_config);
    if (c.read_config != kComOk) {
      EXPECT_EQ(image, Bytes{7});
    }
    EXPECT_EQ(rig.com.WriteConfig(Pattern(1024), 1024, nullptr), c.write_config);
    Bytes trend = {7};
    int modelIndex = -1;
    EXPECT_EQ(rig.com.ReadTrend(trend, &modelIndex), c.read_trend);
    if (c.read_trend != kComOk) {
      EXPECT_EQ(trend, Bytes{7});
    }
    EXPECT_FALSE(rig.port.IsOpen());
    // Equal close and open counts show that each operation released the port it opened.
    EXPECT_EQ(rig.port.close_calls, rig.port.open_calls);
  }
}

// Each setup is tried with every operation. A failed open is not followed by a close, refused
// settings close the port again, and an empty device_path with an empty resolver fails before any
// open, with a message naming the default port number as COM1. Nothing is written and the outputs
// keep their initial values.
TEST(RTCom, PortFailures) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    int open_calls;
    int close_calls;
    std::string error;
  } const cases[] = {
      {"no such device", [](Rig& r) { r.port.FailOpen("/dev/ttyFAKE0: no such device", PortFailure::kNotFound); }, 1, 0,
       "/dev/ttyFAKE0: no such device"},
      {"settings refused: the port is let go again",
       [](Rig& r) { r.port.RefuseSettings("/dev/ttyFAKE0: 57600 baud refused"); }, 1, 1,
       "/dev/ttyFAKE0: 57600 baud refused"},
      {"port number that maps to nothing", [](Rig& r) { r.com.device_path.clear(); }, 0, 0, "COM1 is not present"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int op = 0; op < 3; ++op) {
      SCOPED_TRACE(op);
      Rig rig;
      c.setup(rig);
      Bytes bytes = {5};
      int index = -1;
      int errorCode = -1;
      const int result = op == 0   ? rig.com.ReadConfig(bytes)
                         : op == 1 ? rig.com.WriteConfig(Pattern(1024), 1024, &errorCode)
                                   : rig.com.ReadTrend(bytes, &index);
      EXPECT_EQ(result, kComPortFailed);
      EXPECT_EQ(bytes, Bytes{5});
      EXPECT_EQ(index, -1);
      EXPECT_TRUE(rig.port.Writes().empty());
      EXPECT_EQ(rig.port.open_calls, c.open_calls);
      EXPECT_EQ(rig.port.close_calls, c.close_calls);
      EXPECT_FALSE(rig.port.IsOpen());
      EXPECT_EQ(rig.com.LastPortError(), c.error);
    }
  }
}

// The kind of open failure is kept next to its text after the operation has returned.
TEST(RTCom, LastPortFailureKind) {
  Rig rig;
  rig.port.FailOpen("/dev/ttyFAKE0: permission denied", PortFailure::kPermission);
  Bytes image;
  EXPECT_EQ(rig.com.ReadConfig(image), kComPortFailed);
  EXPECT_EQ(rig.com.LastPortFailure(), PortFailure::kPermission);
}

// The resolver receives port_number, and an empty answer counts as not present, which gives "COM5
// is not present".
TEST(RTCom, DevicePathFromPortNumber) {
  FakePort port;
  FakeDevice device(port);
  device.config = Pattern(1024);
  std::vector<int> asked;
  RTCom com(port, [&](int n) {
    asked.push_back(n);
    return n == 4 ? std::string("/dev/ttyUSB3") : std::string();
  });
  com.port_number = 4;
  EXPECT_EQ(com.DevicePath(), "/dev/ttyUSB3");
  Bytes image;
  EXPECT_EQ(com.ReadConfig(image), kComOk);
  EXPECT_EQ(port.opened_device, "/dev/ttyUSB3");
  com.port_number = 5;
  EXPECT_EQ(com.ReadConfig(image), kComPortFailed);
  EXPECT_EQ(com.LastPortError(), "COM5 is not present");
  // Once device_path is set, it is what DevicePath returns.
  com.device_path = "/dev/ttyACM0";
  EXPECT_EQ(com.DevicePath(), "/dev/ttyACM0");
  EXPECT_EQ(asked.back(), 5) << "a device path is used without asking";

  // With neither a resolver nor a path, DevicePath is empty.
  RTCom unresolved(port, {});
  EXPECT_EQ(unresolved.DevicePath(), "");
}

// Sizes of 0, below 0 or above 2048 are refused before the port is opened.
TEST(RTCom, WriteConfigRefusesABadSizeBeforeOpening) {
  for (int size : {0, -1, 2049}) {
    SCOPED_TRACE(size);
    Rig rig;
    EXPECT_EQ(rig.com.WriteConfig(Pattern(2048), size, nullptr), kComFailed);
    EXPECT_EQ(rig.port.open_calls, 0);
  }
  Rig rig;
  // A size larger than the image itself is refused too.
  EXPECT_EQ(rig.com.WriteConfig(Bytes{}, 1, nullptr), kComFailed);
}

// With the flag already set and the device silent, only the request is written and the clock moves
// by kSettleQuietMs alone.
TEST(RTCom, CancelFlagReachesTheProtocol) {
  Rig rig;
  rig.device.silent = true;
  CancelFlag cancel{1};
  rig.com.SetCancelFlag(&cancel);
  Bytes image;
  EXPECT_EQ(rig.com.ReadConfig(image), kComFailed);
  // No protocol wait once cancelled; only the check that the line is quiet.
  EXPECT_EQ(rig.port.Now(), kSettleQuietMs);
  EXPECT_EQ(rig.port.Writes().size(), 1u);
  EXPECT_FALSE(rig.port.IsOpen());
}

// Three tries, each with a 3000 ms answer wait and a 2000 ms sleep, make 15000 ms, followed by the
// quiet-line check; DeviceSilent then reports that nothing came back.
TEST(RTCom, SilentDeviceTakesFifteenSeconds) {
  Rig rig;
  rig.device.silent = true;
  Bytes image;
  EXPECT_EQ(rig.com.ReadConfig(image), kComFailed);
  EXPECT_EQ(rig.port.Now(), 15000 + kSettleQuietMs);
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_TRUE(rig.com.DeviceSilent());
}

TEST(RTCom, RefusedBlocksAreSentAgain) {
  // A download of 1500 bytes is 11 host writes: status (request, ENQ, ACK,
  // EOT), 'P' request, two data blocks, status again.
  struct Case {
    int naks;
    int result;
    std::size_t writes;
  } const cases[] = {{0, kComOk, 11}, {2, kComOk, 13}, {3, kComFailed, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.naks);
    Rig rig;
    // The fake refuses the next host blocks in order, starting with the first status request: two
    // NAKs cost two extra writes, 11 + 2 = 13, and three refuse the request for good after 3
    // writes. The 1500 bytes travel as 1024 + 476, hence two data blocks.
    rig.device.nak_next_blocks = c.naks;
    rig.device.delay_ms = 5;
    EXPECT_EQ(rig.com.WriteConfig(Pattern(1500), 1500, nullptr), c.result);
    EXPECT_EQ(rig.port.Writes().size(), c.writes);
    EXPECT_FALSE(rig.port.IsOpen());
  }
}

// The callback gets the running total after each 1024-byte block.
TEST(RTCom, ProgressOfAnUpload) {
  Rig rig;
  rig.device.config = Pattern(2048);
  std::vector<std::size_t> seen;
  rig.com.SetProgress([&](std::size_t n) { seen.push_back(n); });
  Bytes image;
  EXPECT_EQ(rig.com.ReadConfig(image), kComOk);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1024, 2048}));
}

// A device that answers 'G' with correctly numbered ETX blocks and never an
// ETB: the host gives up instead of acknowledging for ever.
TEST(RTCom, AReplyThatNeverEndsFails) {
  // The first bound counts the 8192-byte reply space plus kReplyMarginBytes in whole 1024-byte
  // blocks, plus one; the second, 2000 empty blocks 20 ms apart, is 40 s of virtual time.
  struct Case {
    const char* name;
    std::size_t block_data;
    int gap_ms;
    int max_blocks;  // acknowledged before the host gives up
  } const cases[] = {
      {"full blocks: cut past the buffer", 1024, 0, (8192 + kReplyMarginBytes) / 1024 + 1},
      {"empty blocks: cut by time", 0, 20, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort port;
    int sent = 0;
    const Bytes data(c.block_data, 0x5A);
    // The reaction plays the device: a write of more than one byte is the request and gets an ACK,
    // and each ENQ or ACK gets the next ETX block numbered sent modulo 256, delayed by gap_ms. The
    // cap of 100000 keeps a host that never stops from looping for ever.
    port.SetReaction([&](ByteView host) {
      if (host.size() > 1) {
        port.Deliver(Bytes{0x06});  // the request
      } else if ((host[0] == 0x05 || host[0] == 0x06) && sent < 100000) {
        port.Deliver(test::Block(static_cast<std::uint8_t>(sent), 'g', data, 0x03), c.gap_ms);
        ++sent;
      }
    });
    RTCom com(port, {});
    com.device_path = "/dev/ttyFAKE0";
    Bytes image = {1};
    EXPECT_EQ(com.ReadConfig(image), kComFailed);
    EXPECT_LE(sent, c.max_blocks);
    EXPECT_EQ(image, Bytes{1});
    // The device did answer, so the failure must not be reported as silence.
    EXPECT_FALSE(com.DeviceSilent());
  }
}

// After a cancel the device may still be sending the rest of its block: the
// port is released only when the line has fallen quiet, so the next
// operation does not take a leftover byte for its answer.
TEST(RTCom, AfterACancelTheNextOperationStartsClean) {
  Rig rig;
  rig.device.config = Pattern(2048);
  CancelFlag cancel{0};
  // Ctrl-C as the host sends ENQ; the device is well into its reply, which
  // goes on arriving a byte every 174 us for one block's time.
  constexpr std::size_t kRest = 1033;
  // After the host's ENQ the flag is set and 1033 bytes, one 1024-byte block with its 9 bytes of
  // framing, are queued kByteTimeUs apart.
  rig.port.after_write = [&](ByteView host) {
    if (host.size() != 1 || host[0] != 0x05) return;
    cancel.store(1);
    for (std::size_t i = 0; i < kRest; ++i) rig.port.Deliver(Bytes{0x55}, static_cast<int>(i * kByteTimeUs / 1000));
  };
  rig.com.SetCancelFlag(&cancel);
  Bytes image;
  EXPECT_EQ(rig.com.ReadConfig(image), kComFailed);
  const std::int64_t lastByte = static_cast<std::int64_t>((kRest - 1) * kByteTimeUs / 1000);
  EXPECT_GE(rig.port.Now(), lastByte) << "released while the device was still talking";
  // The release must also come no later than kSettleLimitMs plus one poll.
  EXPECT_LE(rig.port.Now(), kSettleLimitMs + kPollMs);

  // At once again, without Ctrl-C.
  rig.port.after_write = nullptr;
  cancel.store(0);
  // The second read must get the whole image, with no leftover 0x55 taken for part of the answer.
  EXPECT_EQ(rig.com.ReadConfig(image), kComOk);
  EXPECT_EQ(image, Pattern(2048));
}

// Ctrl-C once the last block is on the line comes too late to stop the
// device: the verdict is still waited for, unless a second Ctrl-C insists.
TEST(RTCom, KnowsWhenTheDeviceTookTheWholeDownload) {
  // Host writes: status request, ENQ, ACK, EOT, 'P' request, data block 1,
  // data block 2, status request, ...
  constexpr std::size_t kNever = 0;
  // kNever is 0, which never matches because writes is incremented before it is compared.
  // Cancelling on write 6, the first data block, stops the download; on write 7 the whole image is
  // on the line, so the verdict is still awaited and the result is kComOk; insisting on write 8
  // gives up that wait, so the result is kComFailed while DownloadDelivered still reports true.
  struct Case {
    const char* name;
    std::size_t cancel_after_write;
    std::size_t insist_after_write;
    int result;
    bool delivered;
  } const cases[] = {
      {"during the data", 6, kNever, kComFailed, false},
      {"after the last block", 7, kNever, kComOk, true},
      {"waiting for the verdict", 8, kNever, kComOk, true},
      {"a second cancel waiting for the verdict", 7, 8, kComFailed, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.device.delay_ms = 5;
    CancelFlag cancel{0};
    CancelFlag insist{0};
    std::size_t writes = 0;
    rig.port.after_write = [&](ByteView) {
      ++writes;
      if (writes == c.cancel_after_write) cancel.store(1);
      if (writes == c.insist_after_write) insist.store(1);
    };
    rig.com.SetCancelFlag(&cancel);
    rig.com.SetInsistFlag(&insist);
    EXPECT_EQ(rig.com.WriteConfig(Pattern(2048), 2048, nullptr), c.result);
    EXPECT_EQ(rig.com.DownloadDelivered(), c.delivered);
  }
}

// A silent device is counted out loud, a second at a time, from the moment it fell silent.
TEST(RTCom, SaysHowLongTheDeviceHasBeenSilent) {
  // The callback must count 1, 2, 3 and so on without gaps.
  Rig rig;
  rig.device.silent = true;
  std::vector<int> seconds;
  rig.com.SetWaiting([&](int s) { seconds.push_back(s); });
  Bytes image;
  EXPECT_EQ(rig.com.ReadConfig(image), kComFailed);
  ASSERT_FALSE(seconds.empty());
  for (std::size_t i = 0; i < seconds.size(); ++i) EXPECT_EQ(seconds[i], static_cast<int>(i) + 1);
  // Three attempts, each 3 s of waiting for an answer and a 2 s pause.
  EXPECT_EQ(seconds.back(), 15);
}

}  // namespace
}  // namespace krt::link
