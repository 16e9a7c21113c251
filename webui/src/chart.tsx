// A live line chart of a reading's recent history (uPlot).
import { useEffect, useRef } from 'preact/hooks';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import type { Series } from './monitor';

export const PALETTE = ['#2f7cf6', '#e8590c', '#2b9a66', '#c2255c', '#7950f2', '#d9a400', '#0c8599', '#868e96'];

function cssVar(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function options(series: Series, width: number, height: number, axis: (v: number) => string): uPlot.Options {
  const grid = { stroke: cssVar('--grid'), width: 1 };
  const style = { stroke: cssVar('--muted'), grid, ticks: grid, font: '11px system-ui, sans-serif' };
  return {
    width,
    height,
    legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { size: 6 } },
    // One reading alone still gets a minute either side, not years.
    scales: { x: { time: true, range: (_u, min, max) => (min === max ? [min - 60, max + 60] : [min, max]) } },
    axes: [
      { ...style, space: 60 },
      { ...style, size: 60, values: (_u, vals) => vals.map((v) => (v === null ? '' : axis(v))) },
    ],
    series: [
      {},
      ...series.names.map((label, i) => ({
        label,
        stroke: PALETTE[i % PALETTE.length],
        width: 2,
        points: { show: false },
      })),
    ],
  };
}

export function Chart(props: { series: Series; axis?: (v: number) => string; height?: number }) {
  const { series, height = 170 } = props;
  const axisRef = useRef(props.axis ?? String);
  axisRef.current = props.axis ?? String;
  const box = useRef<HTMLDivElement>(null);
  const plot = useRef<uPlot | null>(null);
  const key = series.names.join('\u0000');
  const keyRef = useRef('');
  const latest = useRef(series);
  latest.current = series;

  // Builds the chart anew when the set of series or the theme changes.
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const build = () => {
      plot.current?.destroy();
      keyRef.current = key;
      const s = latest.current;
      plot.current = new uPlot(
        options(s, el.clientWidth || 300, height, (v) => axisRef.current(v)),
        [s.t, ...s.ys] as uPlot.AlignedData,
        el,
      );
    };
    build();
    const ro = new ResizeObserver(() => plot.current?.setSize({ width: el.clientWidth, height }));
    ro.observe(el);
    window.addEventListener('tolvi-theme', build);
    return () => {
      ro.disconnect();
      window.removeEventListener('tolvi-theme', build);
      plot.current?.destroy();
      plot.current = null;
    };
  }, [key, height]);

  useEffect(() => {
    if (plot.current && keyRef.current === key) plot.current.setData([series.t, ...series.ys] as uPlot.AlignedData);
  }, [series]);

  return <div class="chart" ref={box} />;
}

export function Legend({ names, values }: { names: string[]; values: string[] }) {
  return (
    <ul class="legend">
      {names.map((n, i) => (
        <li key={n + i}>
          <i style={{ background: PALETTE[i % PALETTE.length] }} />
          <span class="lname">{n}</span>
          <b class="lvalue">{values[i]}</b>
        </li>
      ))}
    </ul>
  );
}
