import { CompositeStrategy } from "./compositeStrategy";
import { Osc133Strategy } from "./osc133Strategy";
import { ScreenAnalysisStrategy } from "./screenAnalysisStrategy";
import { SilenceStrategy } from "./silenceStrategy";
import type { DetectionDescriptor, DetectionStrategy, StrategyKind } from "./strategy";

const STRATEGY_FACTORIES: Record<StrategyKind, () => DetectionStrategy> = {
  osc133: () => new Osc133Strategy(),
  silence: () => new SilenceStrategy(),
  "screen-analysis": () => new ScreenAnalysisStrategy(),
};

/** A fresh strategy, as an agent type's descriptor says, for one start of its terminal view. */
export function createDetectionStrategy(descriptor: DetectionDescriptor): DetectionStrategy {
  const primary = STRATEGY_FACTORIES[descriptor.primary]();
  const fallbacks = descriptor.fallbacks ?? [];
  if (fallbacks.length === 0 || !descriptor.useComposite) return primary;
  return new CompositeStrategy([primary, ...fallbacks.map((kind) => STRATEGY_FACTORIES[kind]())]);
}
