#pragma once

namespace nam
{
namespace detail
{
// Picks a kernel instantiated for compile-time channel counts, or nullptr when the counts are not
// among the small sizes the models use. `Table` provides `using Kernel = ...;` and
// `template <int O, int I> static Kernel get();`.
template <typename Table, int O> typename Table::Kernel pick_fixed_in(int in_channels)
{
  switch (in_channels)
  {
  case 1:
    return Table::template get<O, 1>();
  case 2:
    return Table::template get<O, 2>();
  case 3:
    return Table::template get<O, 3>();
  case 4:
    return Table::template get<O, 4>();
  case 6:
    return Table::template get<O, 6>();
  case 8:
    return Table::template get<O, 8>();
  default:
    return nullptr;
  }
}

template <typename Table> typename Table::Kernel pick_fixed(int out_channels, int in_channels)
{
  switch (out_channels)
  {
  case 1:
    return pick_fixed_in<Table, 1>(in_channels);
  case 2:
    return pick_fixed_in<Table, 2>(in_channels);
  case 3:
    return pick_fixed_in<Table, 3>(in_channels);
  case 4:
    return pick_fixed_in<Table, 4>(in_channels);
  case 6:
    return pick_fixed_in<Table, 6>(in_channels);
  case 8:
    return pick_fixed_in<Table, 8>(in_channels);
  default:
    return nullptr;
  }
}

// Output rows of a fixed kernel's accumulator: one lane, or whole 4-float SIMD packets.
constexpr int padded_rows(int rows)
{
  return rows == 1 ? 1 : (rows + 3) / 4 * 4;
}

// Throws the messages the model files' users see when a channel count does not split into groups.
void check_groups(int in_channels, int out_channels, int groups);
} // namespace detail
} // namespace nam
