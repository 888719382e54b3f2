/*
 * Drives CTransfer, a framed block exchange over a serial port, against a scripted FakePort whose
 * Expect and Reply steps stand for the device and whose virtual clock records the host's waits and
 * sleeps. Transact writes a request block, asks for the reply with ENQ and collects numbered reply
 * blocks up to a capacity; Send writes a request block and then data blocks numbered from 1 until
 * the device ends with EOT. Open must succeed before either call, as NoPortHeld shows. The table
 * cases tie each retry, NAK, drain and timeout rule to exact writes, lengths and times, and later
 * tests cover faults, cancelling, vanishing devices, purging, progress and tracing.
 */
#include "link/transfer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "support/fake_port.hpp"

namespace krt::link {
namespace {

using test::B;
using test::Block;
using test::Cat;
using test::FakeDevice;
using test::FakePort;
using test::Hex;

const Bytes kAckB{0x06};
const Bytes kNakB{0x15};
const Bytes kEnqB{0x05};
const Bytes kEotB{0x04};
// Whole frames as the host writes them; the last two bytes of each are the checksum that WithCrc
// and Corrupt work on.
const Bytes kStatusRequest{0x02, 0x00, 0xFF, 0x53, 0x00, 0x00, 0x03, 0xEA, 0xF9};
const Bytes kGetConfig{0x02, 0x00, 0xFF, 0x47, 0x00, 0x06, 0x43, 0x4F, 0x4E, 0x46, 0x49, 0x47, 0x03, 0x10, 0xA9};
const Bytes kPutConfig{0x02, 0x00, 0xFF, 0x50, 0x00, 0x06, 0x43, 0x4F, 0x4E, 0x46, 0x49, 0x47, 0x03, 0x98, 0xC5};
const Bytes kGetTrend{0x02, 0x00, 0xFF, 0x47, 0x00, 0x05, 0x54, 0x52, 0x45, 0x4E, 0x44, 0x03, 0x85, 0xA7};
const Bytes kErrorFrame{0x02, 0x00, 0xFF, 0x2A, 0x00, 0x00, 0x17, 0x09, 0x4E};
// Type code 20 (0x14) and fifteen zero bytes.
const Bytes kStatusReply{0x02, 0x00, 0xFF, 0x73, 0x00, 0x10, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x08, 0x48};
// The 16 data bytes carried inside kStatusReply, which a status query with capacity 16 must
// return.
const Bytes kStatusData{0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Fills n bytes with i*7+seed modulo 256, e.g. Pattern(3, 1) is {1, 8, 15}.
Bytes Pattern(std::size_t n, std::uint8_t seed = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return b;
}
// Copies n bytes starting at from; the caller keeps from + n within b.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}
// Writes crc into the last two bytes, high byte first, so a frame can be given a valid checksum
// again after an edit.
Bytes WithCrc(Bytes frame, std::uint16_t crc) {
  frame[frame.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
  frame[frame.size() - 1] = static_cast<std::uint8_t>(crc);
  return frame;
}
// A frame with a checksum that is off by one.
Bytes Corrupt(Bytes frame) {
  // Flipping the lowest bit of the final byte damages only the checksum, so the header and data
  // stay as they were.
  frame.back() ^= 0x01;
  return frame;
}

// A result or length of -1 marks a value the operation never set; reply holds only the first
// length bytes of the receive buffer.
struct Outcome {
  int result = -1;
  int length = -1;
  Bytes reply;
};
using Op = std::function<Outcome(CTransfer&)>;

// A status query with no request data and reply command 's'. The buffer has 64 bytes but only
// capacity of them are offered, and a negative length yields an empty reply.
Op Status(int capacity = 16) {
  return [capacity](CTransfer& t) {
    std::uint8_t buffer[64] = {};
    Outcome o;
    o.result = t.Transact('S', nullptr, 0, 's', buffer, capacity, &o.length, nullptr);
    o.reply.assign(buffer, buffer + std::max(o.length, 0));
    return o;
  };
}
// The area name is copied into the lambda so its bytes outlive this call, and the receive buffer
// is exactly capacity bytes long.
Op Get(const char* area, int capacity) {
  return [area = B(area), capacity](CTransfer& t) {
    Bytes buffer(static_cast<std::size_t>(capacity));
    Outcome o;
    o.result =
        t.Transact('G', area.data(), static_cast<int>(area.size()), 'g', buffer.data(), capacity, &o.length, nullptr);
    o.reply.assign(buffer.begin(), buffer.begin() + std::max(o.length, 0));
    return o;
  };
}
// Writes the 'P' request for the six-byte area name, then the payload as data blocks answered with
// 'p'.
Op Put(Bytes payload) {
  return [payload = std::move(payload)](CTransfer& t) {
    const Bytes area = B("CONFIG");
    Outcome o;
    o.result = t.Send('P', area.data(), 6, 'p', payload.data(), static_cast<int>(payload.size()), nullptr);
    return o;
  };
}
// A request that is the whole message.
Op Whole() {
  // Command 'X' with no area, no reply command and no data, so nothing follows the request block.
  return [](CTransfer& t) {
    Outcome o;
    o.result = t.Send('X', nullptr, 0, 0, nullptr, 0, nullptr);
    return o;
  };
}

struct Case {
  const char* name;
  Op op;
  std::function<void(FakePort&)> script;
  int result;
  int length;               // -1: not looked at
  Bytes reply;              // compared when length > 0
  std::int64_t elapsed_ms;  // virtual time the host spent
  std::vector<int> sleeps;  // every Sleep of the host, in order
};

// A fresh port and transfer per case, opened at 57600 baud first because an exchange needs a held
// port. After the operation the script must report no mismatch and be used up, and the clock and
// the list of host sleeps must match exactly.
void RunCase(const Case& c) {
  SCOPED_TRACE(c.name);
  FakePort port;
  c.script(port);
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  const Outcome o = c.op(transfer);
  EXPECT_EQ(o.result, c.result);
  if (c.length >= 0) {
    EXPECT_EQ(o.length, c.length);
  }
  if (c.length > 0) {
    EXPECT_EQ(Hex(o.reply), Hex(c.reply));
  }
  EXPECT_EQ(port.ScriptErrors(), "");
  EXPECT_TRUE(port.ScriptDone());
  EXPECT_EQ(port.Now(), c.elapsed_ms);
  EXPECT_EQ(port.Sleeps(), c.sleeps);
  EXPECT_TRUE(port.IsOpen()) << "an exchange never closes the port";
}

// The upload arrives as block 0 ending in ETX and block 1 ending in ETB; the download image uses
// another seed, so the two cannot be confused.
const Bytes kUpload = Pattern(2048, 3);
const Bytes kUploadBlock0 = Block(0, 'g', Slice(kUpload, 0, 1024), 0x03);
const Bytes kUploadBlock1 = Block(1, 'g', Slice(kUpload, 1024, 1024), 0x17);
const Bytes kImage = Pattern(2048, 11);

TEST(CTransferWorkedExamples, Table) {
  const Case cases[] = {
      {"status query",
       Status(),
       [](FakePort& p) {
         // Request, ACK, ENQ asking for the reply, the reply block, then ACK for it and EOT to
         // close.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(kStatusReply).Expect(kAckB).Expect(kEotB);
       },
       1,
       16,
       kStatusData,
       0,
       {}},
      {"upload in two blocks",
       Get("CONFIG", 8192),
       [](FakePort& p) {
         // The ACK after a block that ends in ETX asks for the next one; block 1 ends in ETB and
         // closes the reply.
         p.Expect(kGetConfig).Reply(kAckB).Expect(kEnqB).Reply(kUploadBlock0).Expect(kAckB).Reply(kUploadBlock1);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       2048,
       kUpload,
       0,
       {}},
      {"download in two blocks",
       Put(kImage),
       [](FakePort& p) {
         // Data blocks are numbered from 1 after the request, and the device answers the last one
         // with ACK then EOT.
         p.Expect(kPutConfig).Reply(kAckB);
         p.Expect(Block(1, 'p', Slice(kImage, 0, 1024), 0x03)).Reply(kAckB);
         p.Expect(Block(2, 'p', Slice(kImage, 1024, 1024), 0x17)).Reply(Cat({kAckB, kEotB}));
       },
       1,
       -1,
       {},
       0,
       {}},
      {"trend request answered with an error frame",
       Get("TREND", 102400),
       [](FakePort& p) {
         // An error frame is acknowledged like any reply block, but the result is 1 with length 0.
         p.Expect(kGetTrend).Reply(kAckB).Expect(kEnqB).Reply(kErrorFrame).Expect(kAckB).Expect(kEotB);
       },
       1,
       0,
       {},
       0,
       {}},
  };
  for (const Case& c : cases) RunCase(c);

  // The device's blocks and the host's data blocks of the examples, header and end byte.
  EXPECT_EQ(Hex(Slice(kUploadBlock0, 0, 6)), "02 00 FF 67 04 00");
  // Index 1030 is the end byte: 6 header bytes plus 1024 data bytes.
  EXPECT_EQ(kUploadBlock0[1030], 0x03);
  EXPECT_EQ(Hex(Slice(kUploadBlock1, 0, 6)), "02 01 FE 67 04 00");
  EXPECT_EQ(kUploadBlock1[1030], 0x17);
}

// The three writes are the request and two data blocks of 1033 bytes each: 6 header bytes, 1024
// data bytes, the end byte and two checksum bytes.
TEST(CTransferWorkedExamples, DownloadBlocksOnTheLine) {
  FakePort port;
  FakeDevice device(port);
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  const Bytes area = B("CONFIG");
  ASSERT_EQ(transfer.Send('P', area.data(), 6, 'p', kImage.data(), 2048, nullptr), 1);
  const auto& w = port.Writes();
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(Hex(w[0].bytes), Hex(kPutConfig));
  EXPECT_EQ(Hex(Slice(w[1].bytes, 0, 6)), "02 01 FE 70 04 00");
  EXPECT_EQ(w[1].bytes.size(), 1033u);
  EXPECT_EQ(w[1].bytes[1030], 0x03);
  EXPECT_EQ(Hex(Slice(w[2].bytes, 0, 6)), "02 02 FD 70 04 00");
  EXPECT_EQ(w[2].bytes[1030], 0x17);
  EXPECT_EQ(device.downloaded, kImage);
}

// Every row of the failure table, and the edges around it.
TEST(CTransferProtocol, Cases) {
  const Bytes one{0xA5};
  const Bytes putOne = Block(1, 'p', one, 0x17);
  const Bytes data1024 = Pattern(1024, 5);
  const Bytes data1025 = Pattern(1025, 9);
  const Bytes small = Pattern(40, 1);
  const Bytes smallReply = Block(0, 's', small, 0x17);
  // Both sequence bytes are zero, so they do not complement each other as the 0 and 0xFF of a good
  // block 0 do, and the checksum is left at zero.
  const Bytes wrongInverted = Cat({Bytes{0x02, 0x00, 0x00, 0x73, 0x00, 0x28}, small, Bytes{0x17, 0x00, 0x00}});
  // A good block, but numbered 1 where 0 is expected.
  const Bytes wrongSequence = Block(1, 's', small, 0x17);
  // A header announcing 1025 data bytes, one more than a block may hold, followed by only 40.
  Bytes tooLong = Cat({Bytes{0x02, 0x00, 0xFF, 0x73, 0x04, 0x01}, small});
  const Bytes twoBlocks0 = Block(0, 'g', data1024, 0x03);
  const Bytes twoBlocks1 = Block(1, 'g', data1024, 0x17);
  Bytes wrongEnd = Block(0, 's', small, 0x17);
  wrongEnd[6 + small.size()] = 0x00;
  // The end byte is set to 0 and the checksum is recomputed over the first 7 + 40 bytes, so the
  // end byte is the only thing wrong.
  wrongEnd = WithCrc(wrongEnd, Crc16({wrongEnd.data(), 7 + small.size()}));

  // The silent case below waits 3000 ms after each of three requests and sleeps 2000 ms after
  // each, 15000 ms in all.
  const Case cases[] = {
      // --- host blocks: silence, NAK, other bytes ---
      {"status: silent device, three attempts with 2000 ms sleeps",
       Status(),
       [](FakePort& p) { p.Expect(kStatusRequest).Expect(kStatusRequest).Expect(kStatusRequest); },
       0,
       0,
       {},
       3 * 3000 + 3 * 2000,
       {2000, 2000, 2000}},
      {"status: silence once, then an answer",
       Status(),
       [&](FakePort& p) {
         // The first request goes unanswered: 3000 ms of waiting and one 2000 ms sleep before the
         // second copy, hence 5000 ms and a single sleep.
         p.Expect(kStatusRequest).Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(kStatusReply);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       16,
       kStatusData,
       5000,
       {2000}},
      {"status: third NAK of the request fails",
       Status(),
       [](FakePort& p) {
         // A NAK answers at once, so three of them fail the query without any wait or sleep.
         p.Expect(kStatusRequest).Reply(kNakB).Expect(kStatusRequest).Reply(kNakB).Expect(kStatusRequest).Reply(kNakB);
       },
       0,
       0,
       {},
       0,
       {}},
      {"status: two NAKs then ACK",
       Status(),
       [](FakePort& p) {
         // Two refusals are still within the three tries, and the ACK on the third copy lets the
         // exchange go on.
         p.Expect(kStatusRequest).Reply(kNakB).Expect(kStatusRequest).Reply(kNakB).Expect(kStatusRequest).Reply(kAckB);
         p.Expect(kEnqB).Reply(kStatusReply).Expect(kAckB).Expect(kEotB);
       },
       1,
       16,
       kStatusData,
       0,
       {}},
      {"status: an answer byte other than ACK or NAK fails at once",
       Status(),
       [](FakePort& p) { p.Expect(kStatusRequest).Reply(B("?")); },
       0,
       0,
       {},
       0,
       {}},
      {"download: silent after the request",
       Put(one),
       [](FakePort& p) { p.Expect(kPutConfig).Expect(kPutConfig).Expect(kPutConfig); },
       0,
       -1,
       {},
       15000,
       {2000, 2000, 2000}},
      {"download: NAK on a data block, then ACK",
       Put(data1025),
       [&](FakePort& p) {
         const Bytes b1 = Block(1, 'p', Slice(data1025, 0, 1024), 0x03);
         // A NAKed data block is written again unchanged, with no sleep in between.
         p.Expect(kPutConfig).Reply(kAckB).Expect(b1).Reply(kNakB).Expect(b1).Reply(kAckB);
         p.Expect(Block(2, 'p', Slice(data1025, 1024, 1), 0x17)).Reply(Cat({kAckB, kEotB}));
       },
       1,
       -1,
       {},
       0,
       {}},
      {"download: third NAK of a data block fails",
       Put(data1025),
       [&](FakePort& p) {
         const Bytes b1 = Block(1, 'p', Slice(data1025, 0, 1024), 0x03);
         p.Expect(kPutConfig).Reply(kAckB);
         // The third NAK of the same block ends the download with result 0.
         p.Expect(b1).Reply(kNakB).Expect(b1).Reply(kNakB).Expect(b1).Reply(kNakB);
       },
       0,
       -1,
       {},
       0,
       {}},
      {"download: NAK then EOT after the last block completes",
       Put(one),
       [&](FakePort& p) {
         // No copy of the block follows the NAK, because the EOT right behind it ends the exchange
         // with success.
         p.Expect(kPutConfig).Reply(kAckB).Expect(putOne).Reply(Cat({kNakB, kEotB}));
       },
       1,
       -1,
       {},
       0,
       {}},
      {"download: no EOT after the last block's ACK fails",
       Put(one),
       [&](FakePort& p) { p.Expect(kPutConfig).Reply(kAckB).Expect(putOne).Reply(kAckB); },
       0,
       -1,
       {},
       3000,
       {}},
      {"download: another byte instead of EOT sends the last block again",
       Put(one),
       [&](FakePort& p) {
         // A byte other than EOT after the ACK makes the host write the last block again; the ACK
         // and EOT on the second copy finish it.
         p.Expect(kPutConfig).Reply(kAckB).Expect(putOne).Reply(Cat({kAckB, B("x")}));
         p.Expect(putOne).Reply(Cat({kAckB, kEotB}));
       },
       1,
       -1,
       {},
       0,
       {}},
      {"download: another byte instead of EOT, three times",
       Put(one),
       [&](FakePort& p) {
         p.Expect(kPutConfig).Reply(kAckB);
         // Three such answers to the same block end the download with result 0.
         for (int i = 0; i < 3; ++i) p.Expect(putOne).Reply(Cat({kAckB, B("x")}));
       },
       0,
       -1,
       {},
       0,
       {}},
      {"download: silence after a data block, 2000 ms, sent again",
       Put(one),
       [&](FakePort& p) {
         // An unanswered data block is handled like an unanswered request: a 3000 ms wait, a 2000
         // ms sleep, then the same block again.
         p.Expect(kPutConfig).Reply(kAckB).Expect(putOne).Expect(putOne).Reply(Cat({kAckB, kEotB}));
       },
       1,
       -1,
       {},
       5000,
       {2000}},
      {"download: 1024 bytes travel as one block ending in ETB",
       Put(data1024),
       [&](FakePort& p) {
         // Exactly 1024 bytes fit one block, which is then also the last one and ends in ETB.
         p.Expect(kPutConfig).Reply(kAckB).Expect(Block(1, 'p', data1024, 0x17)).Reply(Cat({kAckB, kEotB}));
       },
       1,
       -1,
       {},
       0,
       {}},
      {"download: 1025 bytes travel as 1024 (ETX) and 1 (ETB)",
       Put(data1025),
       [&](FakePort& p) {
         p.Expect(kPutConfig).Reply(kAckB).Expect(Block(1, 'p', Slice(data1025, 0, 1024), 0x03)).Reply(kAckB);
         p.Expect(Block(2, 'p', Slice(data1025, 1024, 1), 0x17)).Reply(Cat({kAckB, kEotB}));
       },
       1,
       -1,
       {},
       0,
       {}},
      {"download: no data sends the request alone, still ETX",
       Put({}),
       [](FakePort& p) { p.Expect(kPutConfig).Reply(kAckB); },
       1,
       -1,
       {},
       0,
       {}},
      {"whole-message request: ACK then EOT",
       Whole(),
       [](FakePort& p) {
         // With no data the request block is itself the last one, numbered 0 and ending in ETB,
         // and the device closes with ACK and EOT.
         p.Expect(Block(0, 'X', {}, 0x17)).Reply(Cat({kAckB, kEotB}));
       },
       1,
       -1,
       {},
       0,
       {}},
      // --- reply blocks ---
      {"reply: no STX within 12 s",
       Status(),
       [](FakePort& p) { p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB); },
       0,
       0,
       {},
       12000,
       {}},
      {"reply: noise before STX is discarded",
       Status(),
       [&](FakePort& p) {
         // Every byte before STX is skipped, including a 0x17 that would count as an end byte
         // inside a block.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(Cat({Bytes{0x41, 0xFF, 0x00, 0x17}, kStatusReply}));
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       16,
       kStatusData,
       0,
       {}},
      {"reply: wrong checksum, NAK, good copy",
       Status(),
       [&](FakePort& p) {
         // A damaged reply gets a NAK and the device sends the block again, with no time passing.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(Corrupt(kStatusReply));
         p.Expect(kNakB).Reply(kStatusReply).Expect(kAckB).Expect(kEotB);
       },
       1,
       16,
       kStatusData,
       0,
       {}},
      {"reply: wrong checksum three times",
       Status(),
       [&](FakePort& p) {
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(Corrupt(kStatusReply));
         // After the third damaged copy the last NAK ends it: result 0 and no ACK or EOT follow.
         p.Expect(kNakB).Reply(Corrupt(kStatusReply)).Expect(kNakB).Reply(Corrupt(kStatusReply)).Expect(kNakB);
       },
       0,
       -1,
       {},
       0,
       {}},
      {"reply: inverted sequence wrong, drain, good block later",
       Status(64),
       [&](FakePort& p) {
         // After the bad header the host polls once for 100 ms until the line is quiet, then goes
         // back to waiting, and the good block at 500 ms is taken without any NAK.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(wrongInverted).Reply(smallReply, 500);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       40,
       small,
       500,
       {100}},
      {"reply: unexpected sequence, drain, good block later",
       Status(64),
       [&](FakePort& p) {
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(wrongSequence).Reply(smallReply, 500);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       40,
       small,
       500,
       {100}},
      {"reply: length 1025, drain, good block later",
       Status(64),
       [&](FakePort& p) {
         // The over-long header is drained the same way, with one 100 ms poll, and the block at
         // 500 ms is accepted.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(tooLong).Reply(smallReply, 500);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       40,
       small,
       500,
       {100}},
      {"reply: bad header three times fails",
       Status(64),
       [&](FakePort& p) {
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB);
         // Three bad headers at 0, 1000 and 2000 ms cost one 100 ms drain each, and the third ends
         // the exchange at 2100 ms.
         p.Reply(wrongInverted).Reply(wrongInverted, 1000).Reply(wrongInverted, 2000);
       },
       0,
       0,
       {},
       2100,
       {100, 100, 100}},
      {"reply: a drain gives up on input that never falls quiet", Status(64),
       [&](FakePort& p) {
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(wrongInverted);
         // Noise every 50 ms up to 3000 ms keeps the line busy, so the drain stops after 20 polls
         // of 100 ms and goes back to waiting.
         for (int t = 50; t <= 3000; t += 50) p.Reply({0x55}, t);
         // The good block at 3500 ms is still accepted.
         p.Reply(smallReply, 3500).Expect(kAckB).Expect(kEotB);
       },
       1, 40, small, 3500, std::vector<int>(20, 100)},
      {"reply: header missing, drain, wait again",
       Status(64),
       [&](FakePort& p) {
         // Two header bytes and then nothing: after one 100 ms drain the host keeps waiting, well
         // inside its 12 s limit, and takes the block at 3500 ms.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply({0x02, 0x00}).Reply(smallReply, 3500);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       40,
       small,
       3500,
       {100}},
      {"reply: end byte neither ETX nor ETB, wait again without NAK",
       Status(64),
       [&](FakePort& p) {
         // A bad end byte is dropped with neither a drain sleep nor a NAK, and the block at 200 ms
         // is taken.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(wrongEnd).Reply(smallReply, 200);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       40,
       small,
       200,
       {}},
      {"reply: trailer missing, wait again",
       Status(64),
       [&](FakePort& p) {
         // Only 46 of the block's 49 bytes arrive, without the end byte and checksum; the host
         // waits on without draining and reads the whole block at 3200 ms.
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(Slice(smallReply, 0, 46)).Reply(smallReply, 3200);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       40,
       small,
       3200,
       {}},
      {"reply: unexpected command fails without ACK, NAK or EOT",
       Status(64),
       [&](FakePort& p) { p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(Block(0, 'g', small, 0x17)); },
       0,
       0,
       {},
       0,
       {}},
      {"reply: larger than the capacity, the overflow is acknowledged and dropped",
       Get("CONFIG", 1500),
       [&](FakePort& p) {
         // With capacity 1500, block 0 fits and block 1 would overflow; block 1 is still
         // acknowledged so the device can finish, but none of it is kept, which leaves length at
         // 1024.
         p.Expect(kGetConfig).Reply(kAckB).Expect(kEnqB).Reply(twoBlocks0).Expect(kAckB).Reply(twoBlocks1);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       1024,
       data1024,
       0,
       {}},
      {"reply: data then an error frame gives length 0",
       Get("CONFIG", 8192),
       [&](FakePort& p) {
         // An error frame after data discards what was already received, so length is 0.
         p.Expect(kGetConfig).Reply(kAckB).Expect(kEnqB).Reply(twoBlocks0).Expect(kAckB).Reply(kErrorFrame);
         p.Expect(kAckB).Expect(kEotB);
       },
       1,
       0,
       {},
       0,
       {}},
      {"reply: an error frame is taken whatever its sequence",
       Get("CONFIG", 8192),
       [&](FakePort& p) {
         // Sequence 7 where 0 is expected is not held against an error frame.
         p.Expect(kGetConfig).Reply(kAckB).Expect(kEnqB).Reply(Block(7, '*', {}, 0x17)).Expect(kAckB).Expect(kEotB);
       },
       1,
       0,
       {},
       0,
       {}},
  };
  for (const Case& c : cases) RunCase(c);
}

// Each way an exchange fails leaves its own fault, for the line that
// explains it to the user; a success leaves none.
TEST(CTransferFaults, EachFailureNamesItsFault) {
  // Starts with the same byte and has the same length as the request but different contents, so it
  // is told apart from an exact echo.
  const Bytes notTheBlock = Cat({Bytes{0x02}, Bytes(kStatusRequest.size() - 1, 0x55)});
  const struct {
    const char* name;
    Op op;
    std::function<void(FakePort&)> script;
    ExchangeFault fault;
  } cases[] = {
      {"answered", Status(),
       [](FakePort& p) {
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(kStatusReply).Expect(kAckB).Expect(kEotB);
       },
       ExchangeFault::kNone},
      {"silent", Status(), [](FakePort& p) { p.Expect(kStatusRequest).Expect(kStatusRequest).Expect(kStatusRequest); },
       ExchangeFault::kNoAnswer},
      {"the request comes back", Status(), [](FakePort& p) { p.Expect(kStatusRequest).Reply(kStatusRequest); },
       ExchangeFault::kEcho},
      {"a block start, but not the request", Status(),
       [&](FakePort& p) { p.Expect(kStatusRequest).Reply(notTheBlock); }, ExchangeFault::kStrayAnswer},
      {"another byte", Status(), [](FakePort& p) { p.Expect(kStatusRequest).Reply(Bytes{0x41}); },
       ExchangeFault::kStrayAnswer},
      {"refused three times", Status(),
       [](FakePort& p) {
         p.Expect(kStatusRequest).Reply(kNakB).Expect(kStatusRequest).Reply(kNakB).Expect(kStatusRequest).Reply(kNakB);
       },
       ExchangeFault::kRefused},
      {"a whole message without EOT", Whole(), [](FakePort& p) { p.Expect(Block(0, 'X', {}, 0x17)).Reply(kAckB); },
       ExchangeFault::kStrayAnswer},
      {"no reply block", Status(), [](FakePort& p) { p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB); },
       ExchangeFault::kNoReply},
      {"reply damaged three times", Status(),
       [](FakePort& p) {
         p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(Corrupt(kStatusReply));
         p.Expect(kNakB).Reply(Corrupt(kStatusReply)).Expect(kNakB).Reply(Corrupt(kStatusReply)).Expect(kNakB);
       },
       ExchangeFault::kDamagedReply},
      {"reply to another command", Status(),
       [](FakePort& p) { p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB).Reply(Block(0, 'g', Bytes{1}, 0x17)); },
       ExchangeFault::kOtherReply},
      {"the device goes", Status(), [](FakePort& p) { p.VanishAfterWrites(1); }, ExchangeFault::kLineGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort port;
    c.script(port);
    CTransfer transfer(port);
    ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
    const Outcome o = c.op(transfer);
    // The result is 1 exactly in the case whose fault is kNone.
    EXPECT_EQ(o.result, c.fault == ExchangeFault::kNone ? 1 : 0);
    EXPECT_EQ(transfer.LastFault(), c.fault);
  }
}

// Writes carry their virtual time: each unanswered try waits 3000 ms and then sleeps 2000 ms, so
// the retries go out at 5000 and 10000 ms.
TEST(CTransferProtocol, WriteTimesShowTheRetrySleep) {
  FakePort port;
  port.Expect(kStatusRequest).Expect(kStatusRequest).Expect(kStatusRequest);
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  std::uint8_t buffer[16];
  int length = -1;
  EXPECT_EQ(transfer.Transact('S', nullptr, 0, 's', buffer, 16, &length, nullptr), 0);
  ASSERT_EQ(port.Writes().size(), 3u);
  EXPECT_EQ(port.Writes()[1].at_ms, 5000);
  EXPECT_EQ(port.Writes()[2].at_ms, 10000);
}

TEST(CTransferProtocol, SequenceNumbersWrapInLongMessages) {
  // 300 blocks each way: the sequence byte passes 255 and starts again at 0.
  FakePort port;
  FakeDevice device(port);
  device.trend = Pattern(300, 17);
  // One byte per block makes the device answer with 300 blocks, so the reply sequence also passes
  // 255.
  device.block_size = 1;
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);

  Bytes reply(400);
  int length = 0;
  const Bytes trend = B("TREND");
  ASSERT_EQ(transfer.Transact('G', trend.data(), 5, 'g', reply.data(), 400, &length, nullptr), 1);
  EXPECT_EQ(length, 300);
  EXPECT_EQ(Slice(reply, 0, 300), device.trend);

  // 300 * 1024 + 7 bytes need 301 data blocks, the last one holding 7 bytes.
  const Bytes payload = Pattern(300 * 1024 + 7, 29);
  const Bytes area = B("CONFIG");
  const std::size_t before = port.Writes().size();
  ASSERT_EQ(transfer.Send('P', area.data(), 6, 'p', payload.data(), static_cast<int>(payload.size()), nullptr), 1);
  EXPECT_EQ(device.downloaded, payload);
  const auto& w = port.Writes();
  // One request write plus 301 data blocks.
  ASSERT_EQ(w.size() - before, 1u + 301u);
  // Data block k carries sequence k modulo 256.
  EXPECT_EQ(Hex(Slice(w[before + 255].bytes, 0, 4)), "02 FF 00 70");
  EXPECT_EQ(Hex(Slice(w[before + 256].bytes, 0, 4)), "02 00 FF 70");
  EXPECT_EQ(Hex(Slice(w[before + 257].bytes, 0, 4)), "02 01 FE 70");
  // The last write is data block 301, so its sequence is 301 mod 256 = 45 and its length field is
  // 7.
  EXPECT_EQ(Hex(Slice(w.back().bytes, 0, 6)), "02 2D D2 70 00 07");
}

TEST(CTransferProtocol, CancelFlagEndsTheWait) {
  struct CaseC {
    const char* name;
    std::function<void(FakePort&)> script;
    std::int64_t elapsed_ms;
  } const cases[] = {
      {"silent device", [](FakePort& p) { p.Expect(kStatusRequest); }, 0},
      {"no reply block", [](FakePort& p) { p.Expect(kStatusRequest).Reply(kAckB).Expect(kEnqB); }, 0},
  };
  for (const CaseC& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort port;
    c.script(port);
    CancelFlag cancel{0};
    // The user gives up as soon as the host has written its last scripted bytes.
    port.SetReaction([&](ByteView) {
      if (port.ScriptDone()) cancel = 1;
    });
    CTransfer transfer(port);
    ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
    std::uint8_t buffer[16];
    int length = -1;
    EXPECT_EQ(transfer.Transact('S', nullptr, 0, 's', buffer, 16, &length, &cancel), 0);
    EXPECT_EQ(port.ScriptErrors(), "");
    EXPECT_EQ(port.Now(), c.elapsed_ms);
  }
}

TEST(CTransferProtocol, DeviceGoneEndsTheExchangeAtOnce) {
  struct CaseG {
    const char* name;
    std::size_t gone_after_writes;
    bool upload;
  } const cases[] = {
      {"before the answer to the request", 1, true},
      {"while the reply block is awaited", 2, true},
      {"before the answer to a data block", 2, false},
  };
  for (const CaseG& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort port;
    FakeDevice device(port);
    device.config = Pattern(2048);
    // One write is the request; two writes are the ENQ for an upload or the first data block for a
    // download.
    port.VanishAfterWrites(c.gone_after_writes);
    CTransfer transfer(port);
    ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
    Bytes buffer(4096);
    int length = 0;
    const Bytes area = B("CONFIG");
    const Bytes image = Pattern(2048);
    const int result = c.upload ? transfer.Transact('G', area.data(), 6, 'g', buffer.data(), 4096, &length, nullptr)
                                : transfer.Send('P', area.data(), 6, 'p', image.data(), 2048, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(port.Writes().size(), c.gone_after_writes);
    EXPECT_EQ(port.Now(), 0) << "no waiting on a vanished device";
    EXPECT_TRUE(port.Sleeps().empty());
  }
}

TEST(CTransferProtocol, WriteFailureFails) {
  FakePort port;
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  // The port is gone before the call, so the first write already fails, and nothing is recorded
  // and no time passes.
  port.SetGone(true);
  std::uint8_t buffer[16];
  int length = -1;
  EXPECT_EQ(transfer.Transact('S', nullptr, 0, 's', buffer, 16, &length, nullptr), 0);
  EXPECT_EQ(port.Writes().size(), 0u);
  EXPECT_EQ(port.Now(), 0);
}

TEST(CTransferProtocol, NoPortHeld) {
  FakePort port;
  CTransfer transfer(port);
  std::uint8_t buffer[16];
  int length = -1;
  // Without Open both calls fail at once, and Transact sets length to 0.
  EXPECT_EQ(transfer.Transact('S', nullptr, 0, 's', buffer, 16, &length, nullptr), 0);
  EXPECT_EQ(length, 0);
  const Bytes area = B("CONFIG");
  EXPECT_EQ(transfer.Send('P', area.data(), 6, 'p', area.data(), 6, nullptr), 0);
  EXPECT_EQ(port.open_calls, 0) << "constructing opens no port";
  EXPECT_TRUE(port.Writes().empty());
}

TEST(CTransferProtocol, RequestLongerThanABlockIsRefused) {
  FakePort port;
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  const Bytes big(1025, 0);
  std::uint8_t buffer[16];
  int length = -1;
  // 1025 bytes of request data exceed the 1024 a block holds, so both calls fail before writing
  // anything.
  EXPECT_EQ(transfer.Transact('G', big.data(), 1025, 'g', buffer, 16, &length, nullptr), 0);
  EXPECT_EQ(transfer.Send('P', big.data(), 1025, 'p', big.data(), 1, nullptr), 0);
  EXPECT_TRUE(port.Writes().empty());
}

TEST(CTransferProtocol, EveryExchangeStartsWithAPurge) {
  FakePort port;
  FakeDevice device(port);
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  // Left-overs of an earlier exchange are not read as part of the next one.
  port.Deliver(kStatusReply);
  std::uint8_t buffer[16];
  int length = -1;
  // The stale reply is purged, so the request is still the first write and the fresh answer from
  // the fake device is the one read.
  EXPECT_EQ(transfer.Transact('S', nullptr, 0, 's', buffer, 16, &length, nullptr), 1);
  EXPECT_EQ(port.purge_calls, 1);
  EXPECT_EQ(Hex(port.Writes()[0].bytes), Hex(kStatusRequest));
}

// The running total is reported after each block, and the last upload block of 452 bytes brings it
// to 2500; SetProgress may be called before Open.
TEST(CTransferProgress, ReportsBytesMoved) {
  FakePort port;
  FakeDevice device(port);
  device.config = Pattern(2500);
  CTransfer transfer(port);
  std::vector<std::size_t> seen;
  transfer.SetProgress([&](std::size_t n) { seen.push_back(n); });
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  Bytes buffer(8192);
  int length = 0;
  const Bytes area = B("CONFIG");
  ASSERT_EQ(transfer.Transact('G', area.data(), 6, 'g', buffer.data(), 8192, &length, nullptr), 1);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1024, 2048, 2500}));
  seen.clear();
  ASSERT_EQ(transfer.Send('P', area.data(), 6, 'p', buffer.data(), 2048, nullptr), 1);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1024, 2048}));
}

TEST(CTransferTrace, FramesAsHex) {
  FakePort port;
  port.Expect(kStatusRequest)
      .Reply(kAckB)
      .Expect(kEnqB)
      .Reply(Cat({B("zz"), kStatusReply}))
      .Expect(kAckB)
      .Expect(kEotB);
  CTransfer transfer(port);
  std::vector<std::string> lines;
  transfer.SetTrace(Trace([&](const std::string& line) { lines.push_back(line); }));
  ASSERT_EQ(transfer.Open("/dev/fake", 57600), 1);
  std::uint8_t buffer[16];
  int length = -1;
  ASSERT_EQ(transfer.Transact('S', nullptr, 0, 's', buffer, 16, &length, nullptr), 1);
  transfer.Close();

  // Each line: "krtcfg HH:MM:SS.mmm " and then what moved.
  std::vector<std::string> bodies;
  for (const std::string& line : lines) {
    // "krtcfg " takes 7 characters and the 12-character time stamp follows (':' at 9, '.' at 15),
    // then a space, so the body starts at 20 and runs up to the final newline.
    ASSERT_GE(line.size(), 20u);
    EXPECT_EQ(line.substr(0, 7), "krtcfg ");
    EXPECT_EQ(line[9], ':');
    EXPECT_EQ(line[15], '.');
    EXPECT_EQ(line.back(), '\n');
    bodies.push_back(line.substr(20, line.size() - 21));
  }
  // Open and Close show as "--" lines and bytes as TX or RX in hex, with noise before STX on a
  // line of its own marked as discarded.
  const std::vector<std::string> expected = {
      "-- open /dev/fake at 57600 baud: ok",
      "TX 02 00 FF 53 00 00 03 EA F9",
      "RX 06",
      "TX 05",
      "RX 7A 7A (discarded before STX)",
      "RX 02 00 FF 73 00 10 14 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 17 08 48",
      "TX 06",
      "TX 04",
      "-- close",
  };
  EXPECT_EQ(bodies, expected);
}

}  // namespace
}  // namespace krt::link

namespace krt::link {
namespace {

// Of the values tried, only "1" turns tracing on; unset, empty, "0" and "yes" leave it off.
TEST(CTransferTrace, OnlyWithKrtcfgTraceOne) {
  struct Case {
    const char* value;  // nullptr: not set
    bool on;
  } const cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"yes", false}, {"1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    if (c.value != nullptr) {
      setenv("KRTCFG_TRACE", c.value, 1);
    } else {
      unsetenv("KRTCFG_TRACE");
    }
    EXPECT_EQ(Trace::FromEnvironment().On(), c.on);
  }
  // Unsetting the variable keeps the setting from reaching later tests in the same process.
  unsetenv("KRTCFG_TRACE");
}

}  // namespace
}  // namespace krt::link
