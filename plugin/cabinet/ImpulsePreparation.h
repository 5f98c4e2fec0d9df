#pragma once

#include "plugin/cabinet/ImpulseResponse.h"

// Bringing an impulse response to the host's rate and level. Loader or message thread: these allocate
// and take up to a few seconds for the longest files at the highest rates.

// The same filter at another rate: band-limited resampling with a Kaiser-windowed sinc at 0.47 of the
// lower of the two rates, so nothing above the lower Nyquist folds back. The interpolation kernel is
// made minimum-phase: a linear-phase kernel would ring before the first sample, and an IR that starts
// at once (most do) would lose that ringing and with it part of its level, or gain latency to keep it.
// The frequency response is kept, not the sample values: going up by 2 halves every sample, as a filter
// that runs twice as many taps must. The length scales with the ratio (rounded up). An exact copy when
// the rates are equal.
ImpulseResponse resampleImpulse(const ImpulseResponse& impulse, double toRate);

// 10*log10 of the mean, over the channels and the points f_k = 100 Hz * 2^(k/12) up to 5 kHz and below
// 0.45 of the rate, of |H(f_k)|^2, H being the exact DTFT. The built-in cabinets are normalised by this
// very rule when they are made, so a player's IR and a built-in one meet at the same level. Minus
// infinity for an IR with nothing at those points.
double impulseLoudnessDb(const ImpulseResponse& impulse);

// The quietest loudness normalising lifts to 0 dB. An IR at or below it is silent where a cabinet plays,
// and the gain would be beyond what a float holds.
constexpr double quietestNormalisedDb = -200.0;

// resampleImpulse, then, with normalise, one gain for every channel that brings the loudness to 0 dB
// (left as is when the resampled IR is no louder than quietestNormalisedDb).
ImpulseResponse prepareImpulse(const ImpulseResponse& impulse, double toRate, bool normalise);
