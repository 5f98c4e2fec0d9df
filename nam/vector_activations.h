#pragma once

namespace nam
{
namespace activations
{
// The transcendental activations over a run of floats, in place, on the best instruction set the CPU has
// (nam/instruction_sets.h). Within a few ulps of the correctly rounded results over the whole float range;
// NaN stays NaN. Audio thread: no allocation, any size (the tail goes through a local vector).
void tanh_in_place(float* data, long size) noexcept;
void sigmoid_in_place(float* data, long size) noexcept;
void swish_in_place(float* data, long size) noexcept;
// The rational approximation (fast_tanh in activations.h), the same floats as the scalar form.
void fast_tanh_in_place(float* data, long size) noexcept;
} // namespace activations
} // namespace nam
