// A page's search field: the magnifier, the text, and a name taken from the placeholder.
import { Search } from 'lucide-react';
import { Input } from './kit';

export function SearchBox({
  value,
  onChange,
  placeholder,
  className,
}: {
  value: string;
  onChange: (text: string) => void;
  placeholder: string;
  className?: string;
}) {
  return (
    <Input
      icon={<Search className="size-4" />}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      placeholder={placeholder}
      aria-label={placeholder.replace(/…$/, '')}
      className={className}
    />
  );
}
