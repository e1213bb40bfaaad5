import { lazy, Suspense, type ComponentProps } from "react";

// The terminal widget's code loads when a host first asks something, not with the first screen.
const Terminal = lazy(() => import("./ConnectTerminal").then((module) => ({ default: module.ConnectTerminal })));

export function ConnectTerminal(props: ComponentProps<typeof Terminal>) {
  return (
    <Suspense fallback={<div className="h-40 rounded-md border bg-black" />}>
      <Terminal {...props} />
    </Suspense>
  );
}
