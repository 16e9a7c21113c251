// A live line chart of a reading's recent history (uPlot).
import { useEffect, useRef } from 'preact/hooks';
import uPlot from 'uplot';
import 'uplot/dist/uPlot.min.css';
import type { Series } from './monitor';

export const PALETTE = ['#2f7cf6', '#e8590c', '#2b9a66', '#c2255c', '#7950f2', '#d9a400', '#0c8599', '#868e96'];

function cssVar(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

// The time axis starts at the first sample and spans at least a minute, so a
// fresh chart shows its first readings, not an axis of years.
const MIN_SPAN_S = 60;

function options(series: Series, width: number, height: number, axis: (v: number) => string, first: number): uPlot.Options {
  const grid = { stroke: cssVar('--grid'), width: 1 };
  const style = { stroke: cssVar('--muted'), grid, ticks: grid, font: '11px system-ui, sans-serif' };
  return {
    width,
    height,
    legend: { show: false },
    cursor: { drag: { x: false, y: false }, points: { size: 6 } },
    scales: {
      x: {
        time: true,
        range: (u) => {
          const t = u.data[0];
          const start = t.length ? t[0] : Date.now() / 1000;
          const end = t.length ? t[t.length - 1] : start;
          return [start, Math.max(end, start + MIN_SPAN_S)];
        },
      },
      // The readings' own span with a margin, not from zero: a 12 V rail
      // that moves by 50 mV is seen to move.
      y: {
        range: (_u, min, max) => {
          const pad = max > min ? (max - min) * 0.15 : Math.max(Math.abs(min) * 0.02, 1);
          return [min - pad, max + pad];
        },
      },
    },
    axes: [
      { ...style, space: 60 },
      { ...style, size: 60, space: height < 150 ? 22 : 30, values: (_u, vals) => vals.map((v) => (v === null ? '' : axis(v))) },
    ],
    hooks: {
      // The axis as drawn, for whoever checks it.
      setScale: [
        (u, key) => {
          if (key !== 'x') return;
          u.root.dataset.xMin = String(u.scales.x.min);
          u.root.dataset.xMax = String(u.scales.x.max);
        },
      ],
    },
    series: [
      {},
      ...series.names.map((label, i) => ({
        label,
        stroke: PALETTE[(first + i) % PALETTE.length],
        width: 2,
        // A single reading is a point; a line needs two.
        points: { show: (u: uPlot) => u.data[0].length < 2, size: 6 },
      })),
    ],
  };
}

// `first`: the palette index of the first series, for a chart of one
// series among several.
export function Chart(props: { series: Series; axis?: (v: number) => string; height?: number; first?: number }) {
  const { series, height = 170, first = 0 } = props;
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
        options(s, el.clientWidth || 300, height, (v) => axisRef.current(v), first),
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
  }, [key, height, first]);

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
