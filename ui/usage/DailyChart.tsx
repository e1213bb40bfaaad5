import { useEffect, useRef } from "react";
import "./chartLocale";
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import { useTheme } from "../services/theme";
import { formatDollars, type UsageDay } from "./usage";

// The theme's own colours, read where the chart is drawn.
function themeColour(element: Element, name: string): string {
  return getComputedStyle(element).getPropertyValue(name).trim() || "gray";
}

function seconds(day: string): number {
  const [year, month, date] = day.split("-").map(Number);
  return new Date(year, month - 1, date, 12).getTime() / 1000;
}

/** The cost of each of the last days as bars; drawn anew when the days or the theme change. */
export function DailyChart({ days }: { days: readonly UsageDay[] }) {
  const holder = useRef<HTMLDivElement>(null);
  const { resolvedTheme } = useTheme();
  // Every refresh makes new days; the chart is drawn again only when a figure changed.
  const figures = days.map((day) => `${day.day}=${day.dollars}`).join(" ");

  useEffect(() => {
    const element = holder.current;
    if (!element) return;
    const foreground = themeColour(element, "--muted-foreground");
    const grid = themeColour(element, "--border");
    const bar = themeColour(element, "--primary");
    const axis = { stroke: foreground, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 }, font: "11px Geist, sans-serif" };
    const chart = new uPlot(
      {
        width: Math.max(element.clientWidth, 200),
        height: 200,
        legend: { show: false },
        cursor: { drag: { x: false, y: false }, points: { show: false } },
        scales: { x: { time: true }, y: { range: (_u, _min, max) => [0, max > 0 ? max * 1.15 : 1] } },
        axes: [
          { ...axis, space: 60, values: (_u, ticks) => ticks.map((tick) => new Date(tick * 1000).toLocaleDateString("en-US", { month: "short", day: "numeric" })) },
          { ...axis, size: 56, values: (_u, ticks) => ticks.map((tick) => formatDollars(tick)) },
        ],
        series: [
          {},
          {
            label: "Cost",
            stroke: bar,
            fill: bar,
            width: 0,
            paths: uPlot.paths.bars!({ size: [0.7, 24], align: 0 }),
            points: { show: false },
          },
        ],
      },
      [days.map((day) => seconds(day.day)), days.map((day) => day.dollars)],
      element,
    );
    const fit = new ResizeObserver(() => chart.setSize({ width: Math.max(element.clientWidth, 200), height: 200 }));
    fit.observe(element);
    return () => {
      fit.disconnect();
      chart.destroy();
    };
  }, [figures, resolvedTheme]);

  return <div ref={holder} data-usage-chart aria-label="Cost per day, last 30 days" role="img" className="w-full" />;
}
