// Streams from real encoders and RTP packetisers (FFmpeg's RTP muxer,
// GStreamer's rtph264pay / rtph265pay with a small MTU) come back out of the
// depacketisers as the encoder's NAL units.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "core/media/rtp/h264_sps_parser.h"
#include "core/media/rtp/h264_sps_vui_rewriter.h"
#include "core/media/rtp/h265_sps_parser.h"
#include "core/media/rtp/rtp_format.h"
#include "media_tools.h"
#include "nalu_reassembler.h"

namespace rtp_test {
namespace {

constexpr int kSmallMtu = 200;

// The tee sends one encoder output two ways: as a byte stream into the file "src", which serves as
// the reference, and through the payloader to UDP. Each branch has its own queue so that neither
// sink blocks the other. {PORT} stays as literal text for CaptureUdp, which takes the command.
std::string GstH264(const TempDir& dir) {
  return "gst-launch-1.0 -q videotestsrc num-buffers=12 ! video/x-raw,width=320,height=240 ! "
         "x264enc key-int-max=5 ! video/x-h264,stream-format=byte-stream,alignment=au ! tee name=t "
         "t. ! queue ! filesink location=" +
         dir.File("src") + " t. ! queue ! rtph264pay mtu=" + std::to_string(kSmallMtu) +
         " aggregate-mode=zero-latency ! udpsink host=127.0.0.1 port={PORT} sync=false";
}

// Writes to the same file name as the H.264 pipeline, so Produce can read "src" whatever the
// codec.
std::string GstH265(const TempDir& dir) {
  return "gst-launch-1.0 -q videotestsrc num-buffers=12 ! video/x-raw,width=320,height=240 ! "
         "x265enc key-int-max=5 ! video/x-h265,stream-format=byte-stream,alignment=au ! tee name=t "
         "t. ! queue ! filesink location=" +
         dir.File("src") + " t. ! queue ! rtph265pay mtu=" + std::to_string(kSmallMtu) +
         " aggregate-mode=zero-latency ! udpsink host=127.0.0.1 port={PORT} sync=false";
}

// extra comes before -g 5, so a -g inside it would lose to the later one. With that interval, 12
// frames have key frames at 0, 5 and 10 at the latest. out is wrapped in single quotes and must
// not contain one.
std::string FfmpegEncode(const std::string& codec, const std::string& size, int frames,
                         const std::string& out, const std::string& extra = "") {
  return "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=" + size +
         ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p -c:v " + codec + " " + extra +
         " -g 5 '" + out + "'";
}

// The type is the low five bits of the one-byte header: 0x67 gives 7, an SPS. nalu must not be
// empty.
uint8_t H264Type(const Bytes& nalu) { return nalu[0] & 0x1F; }
// The H.265 header has two bytes, and the six-bit type sits above the lowest bit of the first:
// 0x42 gives 33, an SPS.
uint8_t H265Type(const Bytes& nalu) { return (nalu[0] >> 1) & 0x3F; }

// What the depacketiser hands on for one source NAL unit: an SPS with its
// VUI rewritten when it needed it, everything else unchanged.
Bytes ExpectedH264(const Bytes& nalu) {
  if (H264Type(nalu) != 7) return nalu;
  BufferT<uint8_t> rewritten(0, 0);
  // RewriteSps is given the body without the NAL header, so the header byte goes in first to make
  // a whole unit for the comparison.
  rewritten.AppendByte(nalu[0]);
  std::optional<H264SpsInfo> sps;
  // With any other result the SPS is expected just as the encoder wrote it, whatever the buffer
  // holds by then.
  if (H264SpsVuiRewriter::RewriteSps(nalu.data() + 1, nalu.size() - 1, &sps, &rewritten) !=
      kSpsRewriteRewritten) {
    return nalu;
  }
  return Bytes(rewritten.data(), rewritten.data() + rewritten.size());
}

// Zero bytes after a NAL unit belong to the byte stream (trailing_zero_8bits);
// packetisers differ in whether they send them.
Bytes WithoutTrailingZeros(Bytes nalu) {
  while (!nalu.empty() && nalu.back() == 0) nalu.pop_back();
  // Stripping cannot eat into the unit itself, because a NAL unit must not end in a zero byte.
  return nalu;
}

struct Capture {
  std::vector<Bytes> source;
  std::vector<Bytes> packets;
};

enum class Peer { kFfmpeg, kGstreamer };

// Both routes end with the encoder's byte stream in "src" and its packets in c.packets. The file
// is read last, since the GStreamer pipeline writes it during the capture.
Capture Produce(Peer peer, RtpVideoCodec codec, const TempDir& dir) {
  Capture c;
  if (peer == Peer::kGstreamer) {
    c.packets = CaptureUdp(codec == kRtpVideoH264 ? GstH264(dir) : GstH265(dir));
  } else {
    const std::string src = dir.File(codec == kRtpVideoH264 ? "src.h264" : "src.h265");
    // A fatal ASSERT needs a function that returns void, so a failed encode is recorded here and
    // the size checks in the test stop the run.
    EXPECT_TRUE(RunTool(codec == kRtpVideoH264
                            ? FfmpegEncode("libx264", "320x240", 12, src)
                            : FfmpegEncode("libx265", "320x240", 12, src, "-x265-params log-level=error")));
    c.packets = CaptureFfmpegRtp(src, kSmallMtu);
    // The muxer reads the file under this name; keep one name for the source.
    std::rename(src.c_str(), dir.File("src").c_str());
  }
  c.source = SplitAnnexB(ReadFile(dir.File("src")));
  return c;
}

struct PeerCase {
  const char* name;
  Peer peer;
  RtpVideoCodec codec;
};

class RealPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(RealPeerTest, DepacketisedNalUnitsMatchTheEncoderOutput) {
  const PeerCase& c = GetParam();
  TempDir dir;
  const Capture capture = Produce(c.peer, c.codec, dir);
  // Twelve frames give at least twelve slice units besides the parameter sets, so a smaller count
  // points to a tool that failed or stopped early.
  ASSERT_GT(capture.source.size(), 10u);
  ASSERT_GT(capture.packets.size(), 20u);

  NaluReassembler reassembler(c.codec);
  for (const Bytes& packet : capture.packets) ASSERT_TRUE(reassembler.Add(packet));
  // The small MTU makes both aggregation and fragmentation occur.
  EXPECT_GT(reassembler.CountOf(kH264StapA), 0);
  // The H.264 constants serve the H.265 cases too, so CountOf has to report H.265 aggregation and
  // fragmentation packets under the same two values.
  EXPECT_GT(reassembler.CountOf(kH264FuA), 0);

  std::vector<Bytes> expected;
  for (const Bytes& nalu : capture.source) {
    // H.265 units are expected unchanged, since the SPS rewrite applies to H.264 alone.
    expected.push_back(WithoutTrailingZeros(c.codec == kRtpVideoH264 ? ExpectedH264(nalu) : nalu));
  }
  std::vector<Bytes> got = reassembler.Finish();
  for (Bytes& nalu : got) nalu = WithoutTrailingZeros(nalu);
  // Fatal, because the loop below indexes both lists with one counter.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].size(), expected[i].size()) << "NAL unit " << i;
    EXPECT_TRUE(got[i] == expected[i]) << "NAL unit " << i;
  }

  // Key frames: packets that carry (the start of) an IDR or parameter set.
  int key_packets = 0;
  for (const DepacketisedPacket& p : reassembler.packets()) {
    const RtpVideoHeaderInfo& v = p.parsed.video_header;
    EXPECT_EQ(v.codec, c.codec);
    key_packets += p.parsed.frame_type == kVideoFrameKey;
    if (c.codec == kRtpVideoH264 && v.codec_header.packetization_type == kH264StapA) {
      // Records point at the units of the payload as received.
      ASSERT_GT(v.codec_header.nalus_length, 0u);
      for (size_t i = 0; i < v.codec_header.nalus_length; ++i) {
        const H264NaluRecord& r = v.codec_header.nalus[i];
        // Fatal, since the next check reads the byte at r.offset. In a STAP-A payload the first
        // unit begins at offset 3, after the one-byte STAP-A header and a 16-bit length.
        ASSERT_LE(r.offset + r.size, p.received.size());
        EXPECT_EQ(p.received[r.offset] & 0x1F, r.type);
        if (r.type == 7) {
          EXPECT_EQ(r.sps_id, 0);
          EXPECT_EQ(v.width, 320);
          EXPECT_EQ(v.height, 240);
        }
        if (r.type == 8) {
          EXPECT_EQ(r.pps_id, 0);
          EXPECT_EQ(r.sps_id, 0);
        }
      }
    }
  }
  // The key frames 0, 5 and 10 give at least three such packets; parameter sets sent in packets of
  // their own raise the count.
  EXPECT_GE(key_packets, 3);
}

INSTANTIATE_TEST_SUITE_P(Peers, RealPeerTest,
                         ::testing::Values(PeerCase{"ffmpeg_h264", Peer::kFfmpeg, kRtpVideoH264},
                                           PeerCase{"gstreamer_h264", Peer::kGstreamer, kRtpVideoH264},
                                           PeerCase{"ffmpeg_h265", Peer::kFfmpeg, kRtpVideoH265},
                                           PeerCase{"gstreamer_h265", Peer::kGstreamer, kRtpVideoH265}),
                         [](const ::testing::TestParamInfo<PeerCase>& info) {
                           // gtest appends this to the test name, so the names must be unique and
                           // hold just letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// One NAL unit as a single-NAL-unit RTP payload.
ParsedRtpPayload DepacketiseSingle(RtpVideoCodec codec, const Bytes& nalu,
                                   std::unique_ptr<RtpDepacketizer>* keep) {
  // The caller holds the depacketiser through keep, because parsed.payload can point into a buffer
  // the depacketiser owns, such as a rewritten SPS. Passing the same keep again destroys the
  // previous depacketiser.
  keep->reset(RtpDepacketizer::Create(codec));
  ParsedRtpPayload parsed;
  EXPECT_TRUE((*keep)->Parse(&parsed, nalu.data(), nalu.size()));
  return parsed;
}

// 1080 is not a multiple of 16, so the encoder codes 68 macroblock rows, 1088 lines, and crops 8
// of them in the SPS. The expected height thus shows that cropping is applied, by the parser alone
// and through the depacketiser.
TEST(RealSpsTest, X264And1080pSpsParseTo1920x1080) {
  TempDir dir;
  ASSERT_TRUE(RunTool(FfmpegEncode("libx264", "1920x1080", 1, dir.File("a.h264"), "-preset ultrafast")));
  bool found = false;
  for (const Bytes& nalu : SplitAnnexB(ReadFile(dir.File("a.h264")))) {
    if (H264Type(nalu) != 7) continue;
    found = true;
    const std::optional<H264SpsInfo> sps = H264SpsParser::Parse(nalu.data() + 1, nalu.size() - 1);
    ASSERT_TRUE(sps.has_value());
    EXPECT_EQ(sps->width, 1920u);
    EXPECT_EQ(sps->height, 1080u);
    std::unique_ptr<RtpDepacketizer> keep;
    const ParsedRtpPayload parsed = DepacketiseSingle(kRtpVideoH264, nalu, &keep);
    EXPECT_EQ(parsed.frame_type, kVideoFrameKey);
    EXPECT_EQ(parsed.video_header.width, 1920);
    EXPECT_EQ(parsed.video_header.height, 1080);
  }
  // Without this the test would pass on a stream in which the loop found no SPS.
  EXPECT_TRUE(found);
}

TEST(RealSpsTest, X265And1080pSpsParseTo1920x1080) {
  TempDir dir;
  ASSERT_TRUE(RunTool(FfmpegEncode("libx265", "1920x1080", 1, dir.File("a.h265"),
                                   "-preset ultrafast -x265-params log-level=error")));
  bool found = false;
  for (const Bytes& nalu : SplitAnnexB(ReadFile(dir.File("a.h265")))) {
    if (H265Type(nalu) != 33) continue;
    found = true;
    H265SpsParser sps(nalu.data() + 2, nalu.size() - 2);
    ASSERT_TRUE(sps.Parse());
    EXPECT_EQ(sps.width(), 1920);
    EXPECT_EQ(sps.height(), 1080);
    std::unique_ptr<RtpDepacketizer> keep;
    const ParsedRtpPayload parsed = DepacketiseSingle(kRtpVideoH265, nalu, &keep);
    EXPECT_EQ(parsed.frame_type, kVideoFrameKey);
    EXPECT_EQ(parsed.video_header.width, 1920);
    EXPECT_EQ(parsed.video_header.height, 1080);
    // The two header bytes stay in the payload, so its length is that of the whole unit.
    EXPECT_EQ(parsed.payload_length, nalu.size());
  }
  EXPECT_TRUE(found);
}

// The max_num_reorder_frames values FFmpeg's header tracer reads from a stream.
std::vector<int> TracedReorderFrames(const std::string& file) {
  const std::string trace =
      RunAndCapture("ffmpeg -hide_banner -nostdin -i '" + file + "' -c copy -bsf:v trace_headers -f null -");
  std::vector<int> values;
  // Matches the name, the coded bits, an equals sign and the decimal value:
  // "max_num_reorder_frames 011 = 2" yields 2. Repeated SPS units give repeated entries, which the
  // later comparison of counts relies on.
  const std::regex line(R"(max_num_reorder_frames\s+\S+\s+=\s+(\d+))");
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line); it != std::sregex_iterator(); ++it) {
    values.push_back(std::stoi((*it)[1]));
  }
  return values;
}

TEST(RealSpsTest, RewrittenSpsDecodesAndDeclaresNoReordering) {
  TempDir dir;
  // x264's default preset uses B-frames, so its VUI declares reordering.
  const std::string source = dir.File("b.h264");
  ASSERT_TRUE(RunTool(FfmpegEncode("libx264", "320x240", 10, source, "-bf 2")));
  const std::vector<int> before = TracedReorderFrames(source);
  ASSERT_FALSE(before.empty());
  EXPECT_GT(before[0], 0);

  std::vector<Bytes> nalus = SplitAnnexB(ReadFile(source));
  int rewritten = 0;
  // One slot per NAL unit keeps the depacketisers alive to the end of the test; the slots of units
  // other than an SPS stay null.
  std::vector<std::unique_ptr<RtpDepacketizer>> keep(nalus.size());
  for (size_t i = 0; i < nalus.size(); ++i) {
    if (H264Type(nalus[i]) != 7) continue;
    const ParsedRtpPayload parsed = DepacketiseSingle(kRtpVideoH264, nalus[i], &keep[i]);
    nalus[i].assign(parsed.payload, parsed.payload + parsed.payload_length);
    ++rewritten;
  }
  ASSERT_GT(rewritten, 0);
  const std::string out = dir.File("rewritten.h264");
  ASSERT_TRUE(WriteFile(out, JoinAnnexB(nalus)));

  const std::vector<int> after = TracedReorderFrames(out);
  // Equal counts show that the rewrite kept the field in each SPS. As before is not empty, the
  // loop below has values to check.
  ASSERT_EQ(after.size(), before.size());
  for (int v : after) EXPECT_EQ(v, 0);
  // Every frame still decodes, without a single error line.
  const std::string decode =
      RunAndCapture("ffmpeg -hide_banner -nostdin -v error -i '" + out + "' -f null -");
  EXPECT_EQ(decode, "");
  const std::string probe = RunAndCapture(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=width,height,nb_read_frames -of csv=p=0 '" +
      out + "'");
  // Width, height and decoded frames: all ten encoded frames must come out.
  EXPECT_EQ(probe, "320,240,10\n");
}

}  // namespace
}  // namespace rtp_test
