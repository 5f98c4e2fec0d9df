#include "plugin/cabinet/ImpulsePreparation.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

// The kernel, in periods of the lower rate ("units"): cutoff in cycles per unit, half the length of the
// linear-phase prototype in units, its Kaiser window's beta (about 85 dB down) and the table's points per
// unit (linear interpolation between them stays about 100 dB below the signal).
constexpr double cutoff = 0.47;
constexpr int halfUnits = 64;
constexpr double beta = 8.6;
constexpr int pointsPerUnit = 256;
constexpr int kernelPoints = 2 * halfUnits * pointsPerUnit + 1;
constexpr int fftOrder = 18; // eight times the kernel, so the folded cepstrum barely aliases

void fft(std::vector<Complex>& data, bool inverse)
{
  const size_t n = data.size();
  for (size_t i = 1, j = 0; i < n; ++i)
  {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(data[i], data[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1)
  {
    const double angle = (inverse ? 2.0 : -2.0) * pi / (double)length;
    for (size_t start = 0; start < n; start += length)
      for (size_t k = 0; k < length / 2; ++k)
      {
        const Complex w = std::polar(1.0, angle * (double)k);
        const Complex a = data[start + k], b = data[start + k + length / 2] * w;
        data[start + k] = a + b;
        data[start + k + length / 2] = a - b;
      }
  }
  if (inverse)
    for (auto& value : data)
      value /= (double)n;
}

double besselI0(double x)
{
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64 && term > 1e-17 * sum; ++k)
  {
    term *= (x * x) / (4.0 * (double)k * (double)k);
    sum += term;
  }
  return sum;
}

// The minimum-phase kernel, sampled at pointsPerUnit per unit from u = 0, with a zero after the end,
// scaled so that its samples one unit apart add up to 1 (unity gain at DC). Made once, by the real
// cepstrum of the windowed-sinc prototype: same magnitude response, no ringing before u = 0.
const std::vector<double>& kernel()
{
  static const std::vector<double> table = []
  {
    const size_t n = size_t(1) << fftOrder;
    std::vector<Complex> spectrum(n);
    for (int j = 0; j < kernelPoints; ++j)
    {
      const double u = (double)j / pointsPerUnit - halfUnits;
      const double x = 2.0 * cutoff * u;
      const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
      const double r = u / halfUnits;
      const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
      spectrum[(size_t)j] = 2.0 * cutoff * sinc * window;
    }
    fft(spectrum, false);
    double peak = 0.0;
    for (const auto& value : spectrum)
      peak = std::max(peak, std::abs(value));
    const double floor = peak * 1e-9;
    for (auto& value : spectrum)
      value = std::log(std::max(std::abs(value), floor));
    fft(spectrum, true); // the real cepstrum
    for (size_t i = 1; i < n / 2; ++i)
      spectrum[i] *= 2.0;
    for (size_t i = n / 2 + 1; i < n; ++i)
      spectrum[i] = 0.0;
    fft(spectrum, false);
    for (auto& value : spectrum)
      value = std::exp(value);
    fft(spectrum, true);

    std::vector<double> result((size_t)kernelPoints + 1, 0.0);
    double sum = 0.0;
    for (int j = 0; j < kernelPoints; ++j)
    {
      result[(size_t)j] = spectrum[(size_t)j].real();
      sum += result[(size_t)j];
    }
    for (auto& value : result)
      value *= pointsPerUnit / sum;
    return result;
  }();
  return table;
}

double kernelAt(const std::vector<double>& table, double u)
{
  const double position = u * pointsPerUnit;
  const auto index = (size_t)position;
  if (index + 1 >= table.size())
    return 0.0;
  const double fraction = position - (double)index;
  return table[index] + fraction * (table[index + 1] - table[index]);
}
} // namespace

ImpulseResponse resampleImpulse(const ImpulseResponse& impulse, double toRate)
{
  if (toRate == impulse.sampleRate || impulse.length() == 0)
  {
    ImpulseResponse copy = impulse;
    copy.sampleRate = toRate;
    return copy;
  }
  const auto& table = kernel();
  const double fromRate = impulse.sampleRate, low = std::min(fromRate, toRate);
  // Output sample m and input sample n meet at u = m * outStep - n * inStep units after the kernel's
  // start; the kernel reaches 2 * halfUnits units.
  const double outStep = low / toRate, inStep = low / fromRate, reach = 2.0 * halfUnits;
  // h'[m] = (from/to) * h_c(m/to): the continuous response sampled at the new rate, scaled so that the
  // sum over the taps, the filter's gain, stays what it was.
  const double gain = low / toRate;
  const size_t inLength = impulse.length();
  // Rounded up, but a ratio that lands on a whole number a rounding error above stays that number.
  const auto outLength = (size_t)std::ceil((double)inLength * toRate / fromRate - 1e-9);

  ImpulseResponse result;
  result.sampleRate = toRate;
  for (const auto& in : impulse.channels)
  {
    std::vector<float> out(outLength);
    for (size_t m = 0; m < outLength; ++m)
    {
      const double at = (double)m * outStep;
      const double last = std::floor(at / inStep);
      const double first = std::max(0.0, std::floor((at - reach) / inStep) + 1.0);
      double sum = 0.0;
      for (auto n = (size_t)first; n <= (size_t)last && n < inLength; ++n)
        sum += (double)in[n] * kernelAt(table, at - (double)n * inStep);
      out[m] = (float)(gain * sum);
    }
    result.channels.push_back(std::move(out));
  }
  return result;
}

double impulseLoudnessDb(const ImpulseResponse& impulse)
{
  const double rate = impulse.sampleRate;
  constexpr size_t block = 256; // the phasor restarts exactly every block, so rounding cannot build up
  double total = 0.0;
  int count = 0;
  for (int k = 0;; ++k)
  {
    const double frequency = 100.0 * std::pow(2.0, k / 12.0);
    if (!(frequency <= 5000.0 && frequency < 0.45 * rate))
      break;
    const double cycles = frequency / rate;
    const Complex step = std::polar(1.0, -2.0 * pi * cycles);
    for (const auto& channel : impulse.channels)
    {
      Complex sum = 0.0;
      for (size_t start = 0; start < channel.size(); start += block)
      {
        const double turns = (double)start * cycles;
        Complex phasor = std::polar(1.0, -2.0 * pi * (turns - std::floor(turns)));
        const size_t end = std::min(channel.size(), start + block);
        for (size_t n = start; n < end; ++n)
        {
          sum += (double)channel[n] * phasor;
          phasor *= step;
        }
      }
      total += std::norm(sum);
      ++count;
    }
  }
  if (count == 0 || !(total > 0.0))
    return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(total / count);
}

ImpulseResponse prepareImpulse(const ImpulseResponse& impulse, double toRate, bool normalise)
{
  auto prepared = resampleImpulse(impulse, toRate);
  if (!normalise)
    return prepared;
  const double loudness = impulseLoudnessDb(prepared);
  // The reader refuses a file this quiet at its own rate, but a few samples at a high rate keep little
  // more than their first at the host's, and that one may be next to nothing.
  if (!(loudness > quietestNormalisedDb))
    return prepared;
  const auto gain = (float)std::pow(10.0, -loudness / 20.0);
  for (auto& channel : prepared.channels)
    for (auto& sample : channel)
      sample *= gain;
  return prepared;
}
