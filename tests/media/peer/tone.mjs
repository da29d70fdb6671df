// Tone analysis of received audio: the strongest frequency (Goertzel scan) and the RMS level.

// The frequency between 100 and 2000 Hz, in steps of 10 Hz, with the most energy; 0 for silence.
export const dominantFrequency = (samples, rate) => {
  if (samples.length < rate / 20 || rms(samples) < 1e-3) return 0;
  let best = 0;
  let bestPower = 0;
  for (let f = 100; f <= 2000; f += 10) {
    const w = (2 * Math.PI * f) / rate;
    const c = 2 * Math.cos(w);
    let s1 = 0;
    let s2 = 0;
    for (let i = 0; i < samples.length; i++) {
      const s0 = samples[i] + c * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const power = s1 * s1 + s2 * s2 - c * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
};

export const rms = (samples) => {
  let sum = 0;
  for (let i = 0; i < samples.length; i++) sum += samples[i] * samples[i];
  return samples.length ? Math.sqrt(sum / samples.length) : 0;
};
