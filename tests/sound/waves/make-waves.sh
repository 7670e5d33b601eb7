#!/usr/bin/env bash
# Makes the wave files of the sound tests with sox: a twentieth of a second
# of sine (440 Hz, and 660 Hz in the right channel), starting at its peak, in
# every format the launcher plays on Linux, and GSM 6.10, which only Windows
# plays. Run it in this folder; the files are kept in the repository.
set -euo pipefail
cd "$(dirname "$0")"
stereo=(synth 0.05 sine 440 0 25 sine 660 0 25 vol 0.5)
mono=(synth 0.05 sine 440 0 25 vol 0.5)
sox -n -r 44100 -c 1 -e unsigned -b 8 pcm8.wav "${mono[@]}"
sox -n -r 44100 -c 2 -e signed -b 16 pcm16-stereo.wav "${stereo[@]}"
sox -n -r 44100 -c 2 -e signed -b 24 pcm24-stereo.wav "${stereo[@]}"
sox -n -r 44100 -c 1 -e signed -b 32 pcm32.wav "${mono[@]}"
sox -n -r 44100 -c 2 -e floating-point -b 32 float32-stereo.wav "${stereo[@]}"
sox -n -r 44100 -c 1 -e floating-point -b 64 float64.wav "${mono[@]}"
sox -n -r 44100 -c 1 -e u-law mulaw.wav "${mono[@]}"
sox -n -r 44100 -c 2 -e a-law alaw-stereo.wav "${stereo[@]}"
sox -n -r 44100 -c 1 -e ima-adpcm ima-adpcm.wav "${mono[@]}"
sox -n -r 44100 -c 2 -e ima-adpcm ima-adpcm-stereo.wav "${stereo[@]}"
sox -n -r 44100 -c 1 -e ms-adpcm ms-adpcm.wav "${mono[@]}"
sox -n -r 44100 -c 2 -e ms-adpcm ms-adpcm-stereo.wav "${stereo[@]}"
sox -n -r 8000 -c 1 -e gsm-full-rate gsm.wav synth 0.1 sine 440 vol 0.5
