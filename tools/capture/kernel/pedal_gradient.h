// A C interface to the forward and backward passes of one pedal network, for the capture tool's
// training loop (loaded from Python). The network is the built-in WaveNet shape: a rechannel
// weight, then per layer a dilated convolution, an input mixin, LeakyReLU and a 1x1 back into the
// residual stream, every layer's activations summed into a head convolution and an output scale.
// Weights are the model file's flat list, in its order.
//
// Usage contract: create once per input length; forward then backward, as often as wanted; the
// backward pass works on the activations of the latest forward pass. One object is used by one
// thread at a time. Nothing here runs in the plug-in.
#pragma once

#ifdef __cplusplus
extern "C"
{
#endif

  typedef struct gh_pedal gh_pedal;

  // A pedal of `channels` (3 or 6) channels and the given layers, for inputs of at most max_input
  // samples. Null for an unsupported shape or when memory runs out.
  gh_pedal* gh_pedal_create(int channels, int layers, const int* kernel_sizes, const int* dilations,
                            int head_kernel, float negative_slope, long max_input);
  void gh_pedal_destroy(gh_pedal* pedal);

  long gh_pedal_num_weights(const gh_pedal* pedal);
  long gh_pedal_receptive_field(const gh_pedal* pedal);

  // y (n - receptive field samples): the output for the input x (n samples); output sample t
  // depends on input samples t .. t + receptive field. Returns 0, or -1 when n is out of range.
  int gh_pedal_forward(gh_pedal* pedal, const float* weights, const float* x, long n, float* y);

  // gw (num_weights): the gradient of a loss with respect to the weights, given its gradient gy
  // with respect to the latest forward pass's output. The output scale's entry is 0: training
  // keeps it fixed. Returns 0, or -1 before the first forward pass.
  int gh_pedal_backward(gh_pedal* pedal, const float* weights, const float* gy, float* gw);

#ifdef __cplusplus
}
#endif
