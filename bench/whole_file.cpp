// The file judge on zlib-compressed Flash files of 10 MB (the size a board allows), as it runs on the
// download disk thread and on the gallery's worker, where album moves wait behind it: one of compressed
// zeros, which names 4 GB and would inflate to gigabytes, and one of bytes that do not compress, as
// films mostly are, that names its real length. The target is well under a second for either.
#include "support/bench_app.h"

#include "platform/foundation/whole_file.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <zlib.h>

namespace {

constexpr qsizetype kFileBytes = 10 * 1024 * 1024;

QByteArray header(quint32 length)
{
    QByteArray bytes("CWS\x0A", 4);
    for (int shift = 0; shift < 32; shift += 8)
        bytes += char((length >> shift) & 0xFF);
    return bytes;
}

// Flushed megabytes of zeros compress to the same bytes each: the first one with the stream's header,
// then that block again until the file is 10 MB (the stream does not end within them).
QByteArray compressedZeros()
{
    z_stream stream{};
    deflateInit(&stream, 9);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out(1 << 16, '\0');
    const auto pass = [&] {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FULL_FLUSH);
        return out.left(out.size() - qsizetype(stream.avail_out));
    };
    QByteArray file = header(0xFFFFFFFFu) + pass();
    const QByteArray block = pass();
    deflateEnd(&stream);
    while (file.size() + block.size() <= kFileBytes)
        file += block;
    return file;
}

QByteArray compressedNoise()
{
    QByteArray noise(kFileBytes, '\0');
    QRandomGenerator random(58);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QByteArray deflated = qCompress(noise, 9).mid(4);   // without Qt's own length prefix
    return header(quint32(8 + noise.size())) + deflated;
}

void BM_JudgeCompressedFlash(benchmark::State &state)
{
    const bool zeros = state.range(0) == 0;
    const QByteArray file = zeros ? compressedZeros() : compressedNoise();
    foundation::Wholeness verdict = foundation::Wholeness::Cut;
    for (auto _ : state) {
        verdict = foundation::judgeWholeness(file);
        benchmark::DoNotOptimize(verdict);
    }
    state.SetLabel(zeros ? "compressed zeros naming 4 GB" : "a film's worth of bytes, whole");
    state.counters["file MB"] = double(file.size()) / (1 << 20);
    state.counters["verdict"] = double(int(verdict));
}
BENCHMARK(BM_JudgeCompressedFlash)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

LUMARET_BENCH_MAIN()
