// What the paths page shows while its decks and trail are still being read.

export function PagePlaceholder() {
  return (
    <div data-testid="paths-placeholder">
      <div className="mb-6 flex gap-3">
        {[0, 1, 2].map((i) => (
          <div key={i} className="h-[88px] w-[236px] shrink-0 animate-pulse rounded-card bg-surface-2" />
        ))}
      </div>
      <TrailPlaceholder />
    </div>
  );
}

export function TrailPlaceholder() {
  return (
    <div className="flex flex-col items-center gap-14 py-10" data-testid="trail-placeholder">
      {[0, 1, 2, 3].map((i) => (
        <div
          key={i}
          className="size-[72px] animate-pulse rounded-full bg-surface-2"
          style={{ marginLeft: i % 2 ? 120 : -120 }}
        />
      ))}
    </div>
  );
}
