/*
 * Opens a shared-mode client on the default output device, never starts it, and works out the
 * latency from its buffer size, device period and stream latency. The calls form one chain because
 * each needs what earlier ones obtained; the first failure leaves the result at 0 and goes on to
 * the same clean-up.
 */
#include "platform/windows/wasapi.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <objbase.h>

namespace {

template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

int64_t WasapiOutputLatencyNanos() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* device = nullptr;
  IAudioClient* client = nullptr;
  WAVEFORMATEX* format = nullptr;
  int64_t nanos = 0;
  REFERENCE_TIME period = 0, minimum = 0, latency = 0;  // 100 ns units
  UINT32 bufferFrames = 0;
  if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                 reinterpret_cast<void**>(&enumerator))) &&
      SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) &&
      SUCCEEDED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))) &&
      SUCCEEDED(client->GetMixFormat(&format)) && SUCCEEDED(client->GetDevicePeriod(&period, &minimum)) &&
      SUCCEEDED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, format, nullptr)) &&
      SUCCEEDED(client->GetBufferSize(&bufferFrames)) && SUCCEEDED(client->GetStreamLatency(&latency)) &&
      format->nSamplesPerSec > 0) {
    // SDL writes a period whenever no more than a period is queued: past the
    // one it counts, the rest of the buffer is filled.
    const int64_t bufferNanos = int64_t{bufferFrames} * 1'000'000'000 / format->nSamplesPerSec;
    // With 1056 frames at 48000 Hz and a period of 100000 units, 22 ms less 10 ms leaves 12 ms
    // beyond.
    const int64_t beyond = bufferNanos - period * 100;
    nanos = latency * 100 + (beyond > 0 ? beyond : 0);
  }
  if (format) CoTaskMemFree(format);
  Release(client);
  Release(device);
  Release(enumerator);
  // Balances only an initialization that succeeded, and comes after the releases because the
  // interfaces need COM still running.
  if (SUCCEEDED(com)) CoUninitialize();
  return nanos;
}
