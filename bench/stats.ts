// Order statistics of a benchmark's samples.
const sorted = (values: number[]) => [...values].sort((a, b) => a - b);

export const median = (values: number[]): number => sorted(values)[Math.floor(values.length / 2)]!;

export const percentile = (values: number[], share: number): number => sorted(values)[Math.ceil(values.length * share) - 1]!;

export const p95 = (values: number[]): number => percentile(values, 0.95);
