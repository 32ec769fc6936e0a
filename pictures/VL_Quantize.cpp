/*
 * Reduces a 24-bit picture to a limited palette and then maps single colours to palette indices.
 * TIEQuantizer chooses one of two methods by the number of colours wanted and forwards its queries
 * to it. Up to 256 colours, a histogram of the picture is split into boxes and each box's mean
 * becomes a palette entry; above that, a small neural network is trained on sampled pixels. Both
 * do their work in the constructor, which also writes the caller's colour map, so a lookup
 * afterwards needs no access to the picture.
 */
#include "pictures/VL_Quantize.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

class TIEQuantizerMethod {
public:
    virtual ~TIEQuantizerMethod() = default;
    virtual int GetRGBIndex(TRGB cl) const = 0;
    virtual int ColorCount() const = 0;
};

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// Variance-driven box splitting over a 32x32x32 histogram of the top 5 bits of each channel.
class TBoxQuantizer final : public TIEQuantizerMethod {
public:
    TBoxQuantizer(const TVLBitmap& Src, TRGB* ColorMap, int NCol);
    // A plain table lookup: colours that agree in the top 5 bits of each channel share an index.
    // Red 200, green 100, blue 50 become 25, 12, 6 and so cell 25990.
    int GetRGBIndex(TRGB cl) const override { return FIndexMap[Cell(cl.r >> 3, cl.g >> 3, cl.b >> 3)]; }
    int ColorCount() const override { return static_cast<int>(FBoxes.size()); }

private:
    enum { R, G, B };
    struct TBox {
        // Squared deviation from the mean, summed over the three channels and divided by the pixel
        // count of the whole picture.
        double Score = 0;
        double Mean[3] = {0, 0, 0};
        int64_t Count = 0;
        // Pixel counts for each channel value inside this box; SplitOn relies on them matching
        // FHist over the box's ranges.
        int64_t Hist[3][32] = {};
        // First is inclusive and End exclusive, in 5-bit channel units.
        int First[3] = {0, 0, 0};
        int End[3] = {32, 32, 32};
    };
    static int Cell(int r, int g, int b) { return r * 1024 + g * 32 + b; }
    void Measure(TBox& Box) const;
    bool Split(TBox& Box, TBox& Upper) const;
    bool SplitOn(const TBox& Box, int Ch, TBox& Lower, TBox& Upper) const;

    int64_t FPixels = 0;
    std::vector<int64_t> FHist = std::vector<int64_t>(32768, 0);
    // Cells outside every final box keep index 0.
    std::vector<uint8_t> FIndexMap = std::vector<uint8_t>(32768, 0);
    std::vector<TBox> FBoxes;
};

// Split accepts a cut only if its two scores add up to less than this. Real scores stay far below:
// a channel's variance over 0 to 31 is at most 15.5 squared, so three channels reach about 721.
constexpr double CannotSplit = 17523.6;

TBoxQuantizer::TBoxQuantizer(const TVLBitmap& Src, TRGB* ColorMap, int NCol)
{
    const int w = Src.Width(), h = Src.Height();
    FPixels = int64_t(w) * h;
    FBoxes.reserve(256);
    FBoxes.emplace_back();
    TBox& first = FBoxes.front();
    first.Count = FPixels;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = Src.ScanLine(y);
        // Three bytes a pixel, blue first: the source must be a 24-bit bitmap.
        for (int x = 0; x < w; ++x, p += 3) {
            const int b = p[0] >> 3, g = p[1] >> 3, r = p[2] >> 3;
            ++FHist[Cell(r, g, b)];
            ++first.Hist[R][r];
            ++first.Hist[G][g];
            ++first.Hist[B][b];
        }
    }
    Measure(first);

    // Greedy: the box with the highest score is split next. The loop ends early when no score is
    // above zero, so a picture with few colours gives fewer boxes than NCol and the remaining
    // colour map entries are not written.
    while (int(FBoxes.size()) < NCol && FBoxes.size() < 256) {
        int best = -1;
        double bestScore = 0;
        for (size_t i = 0; i < FBoxes.size(); ++i)
            if (FBoxes[i].Score > bestScore) {
                bestScore = FBoxes[i].Score;
                best = int(i);
            }
        if (best < 0)
            break;
        TBox upper;
        // On success Split has replaced the chosen box by its lower half and the upper half is
        // appended. On failure the zero score keeps the box from being picked again, without which
        // the loop would not end.
        if (Split(FBoxes[best], upper))
            FBoxes.push_back(upper);
        else
            FBoxes[best].Score = 0;
    }

    for (size_t i = 0; i < FBoxes.size(); ++i) {
        const TBox& box = FBoxes[i];
        // Back from 5 to 8 bits: a mean of 12.4 rounds to 12 and gives 96, and the highest mean,
        // 31, gives 248.
        ColorMap[i].r = uint8_t(RoundEven(box.Mean[R]) * 8);
        ColorMap[i].g = uint8_t(RoundEven(box.Mean[G]) * 8);
        ColorMap[i].b = uint8_t(RoundEven(box.Mean[B]) * 8);
        for (int r = box.First[R]; r < box.End[R]; ++r)
            for (int g = box.First[G]; g < box.End[G]; ++g)
                for (int b = box.First[B]; b < box.End[B]; ++b)
                    FIndexMap[Cell(r, g, b)] = uint8_t(i);
    }
}

// Means and score from the per-channel histograms.
void TBoxQuantizer::Measure(TBox& Box) const
{
    // Uses the identity that the sum of squares minus mean squared times count is the squared
    // deviation. Two pixels at 10 and two at 14 give a mean of 12 and 592 - 144 * 4 = 16.
    double sum = 0;
    for (int ch = 0; ch < 3; ++ch) {
        double s1 = 0, s2 = 0;
        for (int j = Box.First[ch]; j < Box.End[ch]; ++j) {
            s1 += double(j) * Box.Hist[ch][j];
            s2 += double(j) * j * Box.Hist[ch][j];
        }
        const double m = Box.Count ? s1 / Box.Count : 0;
        Box.Mean[ch] = m;
        sum += s2 - m * m * Box.Count;
    }
    // Dividing by all pixels rather than the box's own weights the score by box size, so a large
    // box outranks a small one of equal spread.
    Box.Score = FPixels ? sum / FPixels : 0;
}

// Tries a cut on each channel and keeps the one whose halves have the smallest total score; on a
// tie the earlier channel wins. Box is overwritten only on success.
bool TBoxQuantizer::Split(TBox& Box, TBox& Upper) const
{
    if (Box.Count == 0 || Box.Score == 0)
        return false;
    double bestSum = CannotSplit;
    TBox bestLower, bestUpper;
    for (int ch = 0; ch < 3; ++ch) {
        TBox lower, upper;
        if (!SplitOn(Box, ch, lower, upper))
            continue;
        const double sum = lower.Score + upper.Score;
        if (sum < bestSum) {
            bestSum = sum;
            bestLower = lower;
            bestUpper = upper;
        }
    }
    if (bestSum >= CannotSplit)
        return false;
    Box = bestLower;
    Upper = bestUpper;
    return true;
}

bool TBoxQuantizer::SplitOn(const TBox& Box, int Ch, TBox& Lower, TBox& Upper) const
{
    const int first = Box.First[Ch], end = Box.End[Ch];
    if (end - first <= 1)
        return false;
    const double mean = Box.Mean[Ch];
    // Only cuts from halfway between the lower end and the mean to halfway between the mean and
    // the upper end are tried. With a range of 0 to 32 and a mean of 10 these are 5 to 21.
    const int s = RoundEven((first + mean) * 0.5);
    const int e = std::min(RoundEven((end + mean) * 0.5), end - 1);
    int64_t lower = 0;
    for (int j = first; j < s; ++j)
        lower += Box.Hist[Ch][j];
    double running = 0, best = -1;
    int cut = -1;
    int64_t cutCount = 0;
    for (int c = s; c <= e; ++c) {
        lower += Box.Hist[Ch][c];
        // No pixels would be left for the upper box, and the division below would be by zero.
        if (lower >= Box.Count)
            break;
        running += double(c) * Box.Hist[Ch][c] / Box.Count;
        const double d = mean - running;
        const double crit = double(lower) / double(Box.Count - lower) * d * d;
        if (crit > best) {
            best = crit;
            cut = c;
            cutCount = lower;
        }
    }
    if (cut < 0)
        return false;

    Lower = Box;
    Upper = Box;
    Lower.End[Ch] = cut + 1;
    Upper.First[Ch] = cut + 1;
    Lower.Count = cutCount;
    Upper.Count = Box.Count - cutCount;
    // Only the lower box is counted again from the cells. The upper box starts as a copy of the
    // whole box and has the same counts subtracted.
    for (auto& hist : Lower.Hist)
        std::fill(std::begin(hist), std::end(hist), 0);
    for (int r = Lower.First[R]; r < Lower.End[R]; ++r)
        for (int g = Lower.First[G]; g < Lower.End[G]; ++g)
            for (int b = Lower.First[B]; b < Lower.End[B]; ++b) {
                const int64_t n = FHist[Cell(r, g, b)];
                if (!n)
                    continue;
                Lower.Hist[R][r] += n;
                Lower.Hist[G][g] += n;
                Lower.Hist[B][b] += n;
                Upper.Hist[R][r] -= n;
                Upper.Hist[G][g] -= n;
                Upper.Hist[B][b] -= n;
            }
    for (TBox* box : {&Lower, &Upper}) {
        for (int ch = 0; ch < 3; ++ch) {
            int lo = box->First[ch], hi = box->End[ch];
            // Empty values at both ends are trimmed so that the next cut works on the range really
            // used. A range without pixels is left as it is.
            while (lo < hi && box->Hist[ch][lo] == 0)
                ++lo;
            while (hi > lo && box->Hist[ch][hi - 1] == 0)
                --hi;
            if (lo < hi) {
                box->First[ch] = lo;
                box->End[ch] = hi;
            }
        }
        Measure(*box);
    }
    return true;
}

// NeuQuant: a one-dimensional self-organising map in fixed point (channels x 16).
class TNeuralQuantizer final : public TIEQuantizerMethod {
public:
    TNeuralQuantizer(const TVLBitmap& Src, TRGB* ColorMap, int NCol, int Quality);
    int GetRGBIndex(TRGB cl) const override;
    int ColorCount() const override { return FNetSize; }

private:
    struct TNeuron {
        // Channels are scaled by 16 during training and divided back at the end. The index keeps
        // the colour map position, because BuildIndex reorders the neurons.
        int b, g, r, index;
    };
    int Contest(int b, int g, int r);
    void Alter(int i, int alpha, int rad, int b, int g, int r);
    void BuildIndex();

    int FNetSize;
    std::vector<TNeuron> FNet;
    std::vector<uint32_t> FFreq, FBias;
    std::vector<int> FRadPower;
    std::array<int, 256> FNetIndex {};
};

TNeuralQuantizer::TNeuralQuantizer(const TVLBitmap& Src, TRGB* ColorMap, int NCol, int Quality)
    : FNetSize(NCol), FNet(NCol), FFreq(NCol), FBias(NCol, 0)
{
    const int w = Src.Width(), h = Src.Height();
    const int64_t pixels = int64_t(w) * h;
    const int64_t lengthCount = pixels * 3;

    int sampleFac;
    // Sampling is chosen from the picture size: below 2000 pixels each one is used, 100000 pixels
    // give every 11th, and large pictures stop at 30. An explicit quality runs from 100, which
    // gives 1, down to 0, which gives 30.
    if (Quality == -1) {
        sampleFac = pixels < 2000 ? 1 : RoundEven(double(pixels * 13 - 26000) / 148000 + 2);
        sampleFac = std::clamp(sampleFac, 1, 30);
    } else {
        sampleFac = int(std::trunc((100 - Quality) / 100.0 * 29)) + 1;
        sampleFac = std::max(sampleFac, 1);
    }

    for (int i = 0; i < NCol; ++i) {
        // The neurons start evenly spread along the grey diagonal; with 512 colours they are 8
        // apart in scaled units.
        const int v = int(int64_t(i) * 4096 / NCol);
        FNet[i] = {v, v, v, 0};
        FFreq[i] = uint32_t(65536 / NCol);
    }

    const int64_t samples = lengthCount / (3 * sampleFac);
    // Pictures of fewer than 100 samples would give a cycle of length 0.
    const int64_t delta = std::max<int64_t>(1, samples / 100);
    int alpha = 1024;
    const int alphaDec = 30 + (sampleFac - 1) / 3;
    int radius = (NCol / 8) * 64;
    FRadPower.assign(std::max(radius / 64, 1), 0);
    // Refills the neighbour weights, which fall off with the square of the distance. For a radius
    // of 64, a neighbour 32 away gets three quarters of alpha. It must run again whenever alpha or
    // radius changes.
    auto setRadius = [&](int& rad) {
        rad = radius / 64;
        if (rad <= 1)
            rad = 0;
        for (int k = 0; k < rad; ++k)
            FRadPower[k] = int(alpha * ((int64_t(rad * rad - k * k) * 256) / (rad * rad)));
    };
    int rad;
    setRadius(rad);

    int64_t step;
    // A prime that does not divide the length shares no factor with the pixel count, so stepping
    // by it visits every pixel before one repeats and spreads the samples over the picture.
    if (lengthCount % 499 != 0)
        step = 499;
    else if (lengthCount % 491 != 0)
        step = 491;
    else if (lengthCount % 487 != 0)
        step = 487;
    else
        step = 503;

    int64_t pos = 0;
    for (int64_t i = 0; pixels > 0 && i < samples;) {
        const uint8_t* p = Src.ScanLine(int(pos / w)) + (pos % w) * 3;
        const int b = p[0] << 4, g = p[1] << 4, r = p[2] << 4;
        const int j = Contest(b, g, r);
        Alter(j, alpha, rad, b, g, r);
        pos = (pos + step) % pixels;
        ++i;
        // After each cycle the learning rate and the radius shrink, so early samples arrange the
        // net and later ones refine it. With alphaDec at 30, alpha goes from 1024 to 990.
        if (i % delta == 0) {
            alpha -= alpha / alphaDec;
            radius -= radius / 30;
            setRadius(rad);
        }
    }

    for (int i = 0; i < NCol; ++i) {
        TNeuron& n = FNet[i];
        n.b = std::clamp(n.b / 16, 0, 255);
        n.g = std::clamp(n.g / 16, 0, 255);
        n.r = std::clamp(n.r / 16, 0, 255);
        n.index = i;
        ColorMap[i].b = uint8_t(n.b);
        ColorMap[i].g = uint8_t(n.g);
        ColorMap[i].r = uint8_t(n.r);
    }
    BuildIndex();
}

// Returns the neuron with the smallest distance after its bias is subtracted, while the frequency
// and bias updates at the end go to the nearest one without bias. The two can differ.
int TNeuralQuantizer::Contest(int b, int g, int r)
{
    int64_t bestD = INT64_MAX, bestBiasD = INT64_MAX;
    int bestPos = 0, bestBiasPos = 0;
    for (int i = 0; i < FNetSize; ++i) {
        const TNeuron& n = FNet[i];
        const int64_t dist = std::abs(n.b - b) + std::abs(n.g - g) + std::abs(n.r - r);
        if (dist < bestD) {
            bestD = dist;
            bestPos = i;
        }
        const int64_t biasDist = dist - int64_t(FBias[i] >> 12);
        if (biasDist < bestBiasD) {
            bestBiasD = biasDist;
            bestBiasPos = i;
        }
        const uint32_t betaFreq = FFreq[i] / 1024;
        FFreq[i] -= betaFreq;
        FBias[i] += betaFreq * 1024;
    }
    FFreq[bestPos] += 64;
    FBias[bestPos] -= 65536;
    return bestBiasPos;
}

void TNeuralQuantizer::Alter(int i, int alpha, int rad, int b, int g, int r)
{
    // Moves a neuron towards the sample by weight / scale of the difference: from 1600 towards 800
    // at 512 / 1024 gives 1200.
    auto move = [&](TNeuron& n, int64_t weight, int64_t scale) {
        n.b -= int(int64_t(n.b - b) * weight / scale);
        n.g -= int(int64_t(n.g - g) * weight / scale);
        n.r -= int(int64_t(n.r - r) * weight / scale);
    };
    move(FNet[i], alpha, 1024);
    for (int k = 1; k < rad; ++k) {
        if (i + k < FNetSize)
            move(FNet[i + k], FRadPower[k], 262144);
        if (i - k >= 0)
            move(FNet[i - k], FRadPower[k], 262144);
    }
}

// Sorts the neurons by green and notes where a search for each green value starts: the middle of a
// run with that green, or the next larger one. Sorted greens 10, 10, 20 give position 1 for 10,
// and 2 for 11 and above.
void TNeuralQuantizer::BuildIndex()
{
    int previous = 0, start = 0;
    for (int i = 0; i < FNetSize; ++i) {
        int small = i;
        for (int j = i + 1; j < FNetSize; ++j)
            if (FNet[j].g < FNet[small].g)
                small = j;
        std::swap(FNet[i], FNet[small]);
        const int g = FNet[i].g;
        if (g != previous) {
            FNetIndex[previous] = (start + i) / 2;
            for (int j = previous + 1; j < g; ++j)
                FNetIndex[j] = i;
            previous = g;
            start = i;
        }
    }
    const int last = FNetSize - 1;
    FNetIndex[previous] = (start + last) / 2;
    for (int j = previous + 1; j < 256; ++j)
        FNetIndex[j] = last;
}

int TNeuralQuantizer::GetRGBIndex(TRGB cl) const
{
    const int b = cl.b, g = cl.g, r = cl.r;
    // Above the largest possible distance, 765, so the first neuron examined is always accepted.
    int bestD = 1000, best = -1;
    int i = FNetIndex[g], j = i - 1;
    // Walks up and down from the start position at once. As the neurons are sorted by green, a
    // direction is finished once the green difference alone reaches the best distance found.
    while (i < FNetSize || j >= 0) {
        if (i < FNetSize) {
            const TNeuron& n = FNet[i];
            if (n.g - g >= bestD)
                i = FNetSize;
            else {
                ++i;
                const int dist = std::abs(n.g - g) + std::abs(n.b - b) + std::abs(n.r - r);
                if (dist < bestD) {
                    bestD = dist;
                    best = n.index;
                }
            }
        }
        if (j >= 0) {
            const TNeuron& n = FNet[j];
            if (g - n.g >= bestD)
                j = -1;
            else {
                --j;
                const int dist = std::abs(n.g - g) + std::abs(n.b - b) + std::abs(n.r - r);
                if (dist < bestD) {
                    bestD = dist;
                    best = n.index;
                }
            }
        }
    }
    return best;
}

} // namespace

// ColorMap needs room for NCol entries. Quality affects only the neural method, where -1 selects
// sampling by picture size.
TIEQuantizer::TIEQuantizer(const TVLBitmap& SrcBitmap, TRGB* ColorMap, int NCol, int Quality,
                           int qmethod)
    : fMethod(NCol <= 256 ? 1 : 0)
{
    if (fMethod == 1)
        fQT = std::make_unique<TBoxQuantizer>(SrcBitmap, ColorMap, NCol);
    else
        fQT = std::make_unique<TNeuralQuantizer>(SrcBitmap, ColorMap, NCol, Quality);
}

// Defined here because destroying the held method needs the complete TIEQuantizerMethod type.
TIEQuantizer::~TIEQuantizer() = default;

int TIEQuantizer::GetRGBIndex(TRGB cl) const { return fQT->GetRGBIndex(cl); }

// Can be lower than the number asked for when the box method runs out of boxes to split.
int TIEQuantizer::ColorCount() const { return fQT->ColorCount(); }
