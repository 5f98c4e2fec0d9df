/*
 * Checks FiLM, which scales an input by values computed from a condition and, with shift, also
 * adds an offset. It is tested against fixture answers, against a case worked by hand, and when
 * modulating a row view in place. film_from_case builds a layer from one fixture entry and checks
 * that it reads exactly the weights given.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "nam/film.h"

namespace
{
using primitives_test::close_to;
using primitives_test::fixtures;
using primitives_test::to_matrix;

nam::FiLM film_from_case(const nlohmann::json& c)
{
  nam::FiLM film(c["condition_size"], c["input_dim"], c["shift"], c["groups"]);
  std::vector<float> weights = primitives_test::weights_of(c);
  auto it = weights.begin();
  film.set_weights_(it);
  EXPECT_EQ(it, weights.end()) << c["name"];
  EXPECT_EQ(film.get_num_weights(), (long)weights.size()) << c["name"];
  return film;
}

TEST(FiLM, MatchesTheReference)
{
  for (const auto& c : fixtures()["film"])
  {
    const Eigen::MatrixXf input = to_matrix(c["input"]);
    const Eigen::MatrixXf condition = to_matrix(c["condition"]);
    nam::FiLM film = film_from_case(c);
    film.SetMaxBufferSize((int)input.cols());
    film.Process(input, condition, (int)input.cols());
    EXPECT_TRUE(close_to(film.GetOutput(), to_matrix(c["expected"]))) << c["name"];
  }
}

TEST(FiLM, ShiftDoublesTheModulationRows)
{
  // C = 3 with shift: rows 0-2 of the modulation scale, rows 3-5 shift.
  nam::FiLM film(1, 3, true, 1);
  // The modulation layer's output rows: 3 scales plus 3 shifts.
  EXPECT_EQ(film.get_modulation_conv().get_out_channels(), 6);
  // Condition weight per row, then bias per row: scale = 2, 3, 4 and shift = 10, 20, 30 for condition 1.
  std::vector<float> weights = {2, 3, 4, 10, 20, 30, 0, 0, 0, 0, 0, 0};
  auto it = weights.begin();
  film.set_weights_(it);
  film.SetMaxBufferSize(1);
  film.Process(Eigen::Vector3f(1.0f, -1.0f, 0.5f), Eigen::Matrix<float, 1, 1>(1.0f), 1);
  // x * scale + shift per row: 1 * 2 + 10 = 12, -1 * 3 + 20 = 17, 0.5 * 4 + 30 = 32.
  EXPECT_EQ(Eigen::Vector3f(film.GetOutput()), Eigen::Vector3f(12.0f, 17.0f, 32.0f));
  // Without shift, the modulation layer yields only the 3 scale rows.
  EXPECT_EQ(nam::FiLM(1, 3, false, 1).get_modulation_conv().get_out_channels(), 3);
}

TEST(FiLM, ModulatesAViewInPlaceAndLeavesTheRestAlone)
{
  const auto& c = fixtures()["film"][0];
  const Eigen::MatrixXf input = to_matrix(c["input"]);
  const Eigen::MatrixXf condition = to_matrix(c["condition"]);
  nam::FiLM film = film_from_case(c);
  film.SetMaxBufferSize((int)input.cols());

  // The signal sits in the top rows of a taller matrix, as the gated half of a layer's z does.
  Eigen::MatrixXf z = Eigen::MatrixXf::Constant(input.rows() + 2, input.cols(), 4.0f);
  z.topRows(input.rows()) = input;
  const int frames = 6;
  // Process_ writes its result back into the view instead of the layer's output.
  film.Process_(z.topRows(input.rows()), condition, frames);
  EXPECT_TRUE(close_to(z.topLeftCorner(input.rows(), frames), to_matrix(c["expected"]).leftCols(frames)));
  // Frames past the 6 processed ones, and the two rows below the view, must be untouched.
  EXPECT_EQ(z.topRightCorner(input.rows(), input.cols() - frames), input.rightCols(input.cols() - frames));
  EXPECT_TRUE((z.bottomRows(2).array() == 4.0f).all());
}
} // namespace
